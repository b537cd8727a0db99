// Named link script "tarvo_embed_fit": makes the embed page's video fill the view, hides the
// link bar, and marks itself as run (the app checks for the element "_injected").
(function () {
  var style = document.createElement('style');
  style.textContent = '.links{display:none!important}' +
    '.stage{max-width:none!important;width:100vw!important;height:100vh!important;aspect-ratio:auto!important}';
  (document.head || document.documentElement).appendChild(style);
  if (!document.getElementById('_injected')) {
    var marker = document.createElement('meta');
    marker.id = '_injected';
    (document.head || document.documentElement).appendChild(marker);
  }
})();
