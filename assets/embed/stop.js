// Silences the page before it is replaced: media paused and emptied, frames blanked, loading
// stopped.
(function () {
  try {
    var media = document.querySelectorAll('video,audio');
    for (var i = 0; i < media.length; ++i) {
      try {
        media[i].pause();
        media[i].removeAttribute('src');
        media[i].load();
      } catch (e) {}
    }
    var frames = document.querySelectorAll('iframe');
    for (var j = 0; j < frames.length; ++j) {
      try {
        frames[j].src = 'about:blank';
      } catch (e) {}
    }
    if (window.stop) {
      window.stop();
    }
  } catch (e) {}
})();
