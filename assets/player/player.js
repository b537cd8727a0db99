// Placeholder player page script: reads its session and asks the server for the stream
// decision. Playback engines arrive with the full player page.
(async () => {
  const status = document.getElementById('status');
  const token = new URLSearchParams(location.search).get('token') || '';
  try {
    const session = await (await fetch('/session/' + encodeURIComponent(token))).json();
    document.getElementById('title').textContent = session.title || 'Rivex Player';
    if (session.playerType !== 'stream') {
      status.textContent = 'This player page cannot play ' + session.playerType + ' sessions yet.';
      return;
    }
    const query = new URLSearchParams({
      token: token,
      url: session.manifestUrl,
      headers: JSON.stringify(session.headers || {}),
    });
    const probe = await (await fetch('/hls_probe?' + query.toString())).json();
    if (probe.error) {
      status.textContent = probe.error;
      return;
    }
    const source = probe.manifestUrl || session.manifestUrl;
    const video = document.getElementById('video');
    if (video.canPlayType('application/vnd.apple.mpegurl')) {
      video.src = source;
      status.textContent = '';
    } else {
      status.textContent = 'Stream: ' + source;
    }
  } catch (error) {
    status.textContent = String(error);
  }
})();
