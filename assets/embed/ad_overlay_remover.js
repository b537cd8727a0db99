// Removes advertisement furniture (fake robot checks, "skip ad" and "close ad" overlays) by its
// text, together with its outermost positioned ancestor, never the body or anything holding
// the video. Sweeps at once, 250 ms after DOM changes (one pending sweep at a time) and every
// 1.5 s.
(function () {
  var pattern = /(not a robot|confirm you are|click the button if|i am not a robot|i'm not a robot|close ad\b|closead|skip ad\b|skipad|close advert)/i;

  function overlayRoot(element) {
    var root = element;
    var node = element;
    for (var examined = 0; node && node !== document.body && examined < 8; ++examined) {
      var position = window.getComputedStyle(node).position;
      if (position === 'fixed' || position === 'absolute') {
        root = node;
      }
      node = node.parentElement;
    }
    return root;
  }

  function killAds() {
    try {
      if (!document.body) {
        return;
      }
      var elements = document.querySelectorAll('div,section,aside,a,span,button,iframe,ins');
      for (var i = 0; i < elements.length; ++i) {
        var element = elements[i];
        var text = element.innerText || element.textContent || '';
        if (!text || text.length > 400 || !pattern.test(text)) {
          continue;
        }
        var root = overlayRoot(element);
        if (root === document.body || !root.parentNode || root.querySelector('video')) {
          continue;
        }
        root.parentNode.removeChild(root);
      }
      document.documentElement.style.overflow = '';
      document.body.style.overflow = '';
    } catch (e) {}
  }

  try {
    killAds();
    var pending = false;
    new MutationObserver(function () {
      if (pending) {
        return;
      }
      pending = true;
      setTimeout(function () {
        pending = false;
        killAds();
      }, 250);
    }).observe(document, { childList: true, subtree: true });
    setInterval(killAds, 1500);
  } catch (e) {}
})();
