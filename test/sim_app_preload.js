'use strict';
// Preloaded (node -r) before a script: the simulated desktop, with the fake
// of the GTK test application on it (sim_app.js).
process.env.BOX_PLATFORM = 'sim';
require('./sim_app').start(require('..'));
