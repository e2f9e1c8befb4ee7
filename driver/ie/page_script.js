// Runs inside an Internet Explorer page: describes the document body as JSON
// and leaves the text in a hidden input element ("velmoDataElement") that the
// driver reads back. The driver replaces the two numbers at the end (the
// depth and the number of child nodes per node to walk) before injecting
// this text; it must stay plain ES3 for old document modes.
//
// One object per node: "t" node type; text nodes "v" (text); elements "n"
// (tag name), "a" (attributes), "b" (top, left, right, bottom, in the top
// document's client coordinates); "c" (child entries) while depth remains.
(function (maxDepth, maxChildren) {
  var DATA_ELEMENT_ID = 'velmoDataElement';

  var dataElement = document.getElementById(DATA_ELEMENT_ID);
  if (!dataElement) {
    dataElement = document.createElement('input');
    dataElement.setAttribute('id', DATA_ELEMENT_ID);
    dataElement.setAttribute('type', 'hidden');
    dataElement.setAttribute('name', DATA_ELEMENT_ID);
    document.body.appendChild(dataElement);
  }

  function unicodeEscape(c) {
    var hex = c.charCodeAt(0).toString(16);
    return '\\u' + '0000'.substring(hex.length) + hex;
  }

  // Whitespace runs become one space; every control character left over is
  // escaped, since a single raw one makes the whole text unreadable as JSON.
  function escapeString(s) {
    return String(s)
        .replace(/[\s\b]+/g, ' ')
        .replace(/\\/g, '\\\\')
        .replace(/"/g, '\\"')
        .replace(/[\u0000-\u001f\u007f-\u009f]/g, unicodeEscape);
  }

  function isFrameElement(node) {
    if (!node.tagName) return false;
    var tag = String(node.tagName).toLowerCase();
    return tag === 'iframe' || tag === 'frame';
  }

  function attributesOf(node) {
    var parts = [];
    var attributes = node.attributes;
    for (var i = 0; attributes && i < attributes.length; i++) {
      var value = attributes[i].value;
      // Old document modes list every possible attribute, unset ones as null.
      if (value === null || value === undefined || String(value) === 'null') {
        continue;
      }
      parts.push('"' + escapeString(attributes[i].name) + '":"' +
                 escapeString(value) + '"');
    }
    return '{' + parts.join(',') + '}';
  }

  function traverseDom(node, xoffset, yoffset, maxDepth, maxChildren) {
    var text = '{"t":' + node.nodeType;
    if (node.nodeType === 3) {
      text += ',"v":"' + escapeString(node.data) + '"';
    } else if (node.nodeType === 1) {
      var rect = node.getBoundingClientRect();
      text += ',"n":"' + escapeString(node.tagName) + '"' +
              ',"a":' + attributesOf(node) +
              ',"b":[' + (rect.top + yoffset) + ',' + (rect.left + xoffset) +
              ',' + (rect.right + xoffset) + ',' + (rect.bottom + yoffset) +
              ']';
    }
    if (maxDepth > 0) {
      var entries = [];
      if (isFrameElement(node)) {
        // A frame of another origin refuses access; it then adds no entry.
        try {
          var frameRect = node.getBoundingClientRect();
          var frameBody = node.contentWindow.document.body;
          entries.push(traverseDom(frameBody, xoffset + frameRect.left,
                                   yoffset + frameRect.top, maxDepth - 1,
                                   maxChildren));
        } catch (e) {
        }
      }
      var visited = 0;
      for (var child = node.firstChild; child && visited < maxChildren;
           child = child.nextSibling, visited++) {
        if (child.nodeType === 3 ||
            (child.nodeType === 1 && child.id !== DATA_ELEMENT_ID)) {
          entries.push(traverseDom(child, xoffset, yoffset, maxDepth - 1,
                                   maxChildren));
        }
      }
      text += ',"c":[' + entries.join(',') + ']';
    }
    return text + '}';
  }

  dataElement.value = traverseDom(document.body, 0, 0, maxDepth, maxChildren);
})(%d, %d);
