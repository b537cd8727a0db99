// Ad-block script for the demo embed page, delivered Base64-encoded in the configuration
// under "embed_adblock". It removes the page's known ad furniture by id and class.
(function () {
  function sweep() {
    ['skip-ad', 'robot-check'].forEach(function (id) {
      var element = document.getElementById(id);
      if (element && element.parentNode) {
        element.parentNode.removeChild(element);
      }
    });
    var banners = document.querySelectorAll('.ad-banner, .skip-ad, .robot-check');
    for (var i = 0; i < banners.length; i++) {
      banners[i].remove();
    }
  }
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', sweep);
  } else {
    sweep();
  }
  setInterval(sweep, 2000);
})();
