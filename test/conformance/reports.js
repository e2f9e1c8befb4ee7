'use strict';
// What a test application saw, as a list of reports ({ event, ... }) and
// promises for the next ones. Both backends' applications report through
// one of these, so the suite waits on them the same way.

/** Waits up to `ms` for `executor(resolve, reject)` to resolve. */
function within(ms, what, executor) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(
      `timed out waiting for ${typeof what === 'function' ? what() : what}`)), ms);
    executor((value) => {
      clearTimeout(timer);
      resolve(value);
    }, (error) => {
      clearTimeout(timer);
      reject(error);
    });
  });
}

class Reports {
  constructor() {
    this.lines = [];
    this.waiters = [];
    this.last = undefined;
  }

  push(report) {
    this.last = report;
    this.lines.push(report);
    for (const wake of this.waiters.splice(0)) wake();
  }

  /** The first report `predicate` accepts, taken with those before it. */
  next(predicate, ms = 10000, what = 'a report') {
    return within(ms, () => `${what} (last report: ${JSON.stringify(this.last)})`, (resolve) => {
      const attempt = () => {
        const index = this.lines.findIndex(predicate);
        if (index >= 0) resolve(this.lines.splice(0, index + 1)[index]);
        else this.waiters.push(attempt);
      };
      attempt();
    });
  }

  /** Drops the reports not taken yet. */
  clear() {
    this.lines.length = 0;
  }
}

module.exports = { Reports, within };
