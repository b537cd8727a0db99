// Black behind the player, no page margins: the embedded page fills the app's black box.
(function () {
  function apply() {
    try {
      var id = 'desktop-embed-black-style';
      var style = document.getElementById(id);
      if (!style) {
        style = document.createElement('style');
        style.id = id;
        (document.head || document.documentElement).appendChild(style);
      }
      style.textContent =
        'html,body{background:#000!important;margin:0!important;}' +
        '#__layout,#__nuxt,#app,.nuxt,.page,.player-outside,#player,.player{background:#000!important;}' +
        '#__layout>div,#__layout>div>div,#__layout>div>div>div{background:#000!important;}' +
        '#__layout>div>div>div{margin-top:0!important;}' +
        'video{background:#000!important;}';
      document.documentElement.style.background = '#000';
      if (document.body) {
        document.body.style.background = '#000';
        document.body.style.margin = '0';
      }
    } catch (e) {}
  }
  // At document start there is no element to style yet: once the document is parsed.
  if (!document.documentElement || !document.body) {
    document.addEventListener('DOMContentLoaded', apply);
  }
  apply();
})();
