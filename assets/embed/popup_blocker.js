// No new windows: window.open opens nothing, and links or forms with a target open in place.
(function () {
  try {
    var refuse = function () { return null; };
    try {
      Object.defineProperty(window, 'open', { value: refuse, writable: false, configurable: false });
    } catch (e) {
      window.open = refuse;
    }
    document.addEventListener('click', function (event) {
      for (var node = event.target; node && node !== document; node = node.parentNode) {
        if ((node.tagName === 'A' || node.tagName === 'FORM') && node.getAttribute &&
            node.getAttribute('target')) {
          node.removeAttribute('target');
        }
      }
    }, true);
  } catch (e) {}
})();
