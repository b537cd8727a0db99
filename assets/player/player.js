// Rivex Player page. Reads its session from the player server, picks how to play the stream
// (hls.js, shaka-player for DASH and keys, a sequence of pictures, the media element itself
// or a YouTube embed) and drives the overlay controls. hls.js (/hls.js, the global Hls) and
// shaka-player (/shaka.js, the global shaka) are loaded only when a stream needs them: each
// is a large script, and evaluating one delays the stream's first request.
//
// Everything the server or the stream sends may be malformed: it is checked before use, and
// anything going wrong ends in the error panel (with Retry), never in an uncaught exception.
(function () {
  'use strict';

  const DEFAULT_TITLE = 'Rivex Player';
  const HIDE_CONTROLS_MS = 3000;
  const STALL_MS = 8000;           // no progress for this long while playing is a stall
  const STARTUP_MS = 15000;        // no first progress for this long: the start failed
  const HEALTHY_MS = 20000;        // playing this long forgives earlier failures
  const MAX_RELOADS = 3;           // full reloads of the source before giving up
  const MAX_NETWORK_RETRIES = 3;   // hls.js startLoad() retries before a full reload
  const LIVE_EDGE_SLACK_S = 6;     // this close to the live edge counts as live
  const SPINNER_DELAY_MS = 700;    // a wait shorter than this shows no spinner
  const IMAGE_STALL_MS = 15000;    // a live picture list adding nothing this long is reloaded
  const REPORT_MS = 1000;          // how often the app hears how playback goes
  const NOTICE_MS = 8000;          // a source switch is announced this long
  const NO_SOURCE_LEFT = 'No working source left';

  class PlayerError extends Error {}

  // ---- Elements -----------------------------------------------------------------------

  const $ = (id) => document.getElementById(id);
  const ui = {
    player: $('player'),
    video: $('video'),
    frame: $('frame'),
    embed: $('embed'),
    title: $('title'),
    errorPanel: $('error'),
    errorTitle: $('error-title'),
    errorMessage: $('error-message'),
    switchNotice: $('switch-notice'),
    switchText: $('switch-text'),
    switchBack: $('switch-back'),
    retry: $('retry'),
    controls: $('controls'),
    seek: $('seek'),
    play: $('play'),
    bigPlay: $('big-play'),
    mute: $('mute'),
    volume: $('volume'),
    live: $('live'),
    time: $('time'),
    fullscreen: $('fullscreen'),
    pip: $('pip'),
    back30: $('back30'),
    back10: $('back10'),
    forward10: $('forward10'),
    rewindNote: $('rewind-note'),
    record: $('record'),
    recordStatus: $('record-status'),
    startChoice: $('start-choice'),
    startKickoff: $('start-kickoff'),
    startLive: $('start-live'),
    recordChoice: $('record-choice'),
    recordNow: $('record-now'),
    recordKept: $('record-kept'),
    recordCancel: $('record-cancel'),
  };
  const video = ui.video;

  // ---- Player state -------------------------------------------------------------------

  const token = new URLSearchParams(location.search).get('token') || '';
  const player = {
    // Bumped whenever playback restarts or fails: work of an older run sees a different
    // number and stops.
    generation: 0,
    state: 'loading',
    session: null,
    engine: null,
    error: '',
    frameIndex: -1,
    reloads: 0,
    stalls: 0,
    lastTime: 0,
    lastProgressAt: 0,
    healthySince: 0,
    userPaused: false,
    resumeAt: 0, // where a reloaded on-demand stream goes on (seconds; 0: from its start)
    spinnerTimer: 0,
    movedAt: 0, // when the picture last moved, or the viewer last paused (performance.now())
    choosingStart: false, // the viewer is asked where a match under way should start
  };

  // What the server keeps of a live stream (GET /session/TOKEN/rewind): whether the player
  // may go back, why not, and the recording.
  const rewind = {
    status: null,
    timer: 0,
    notice: '',
    recordNotice: '',
  };

  // The app may move the window to another source of the same match or channel when this
  // one stops; it decides, the page reports and shows. `generation` counts the moves.
  const failover = {
    generation: 0,
    exhausted: false,
    back: '',
    noticeTimer: 0,
  };

  // The player window around the page, when there is one (see 'The window around the page').
  const shell = {object: null};

  function log(message) {
    console.info('rivex-player: ' + message);
  }

  function errorText(error) {
    if (error && typeof error.message === 'string' && error.message) return error.message;
    const text = String(error || '');
    return text || 'Unknown error';
  }

  const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
  const text = (value) => (typeof value === 'string' ? value.trim() : '');
  const finite = (value) => typeof value === 'number' && Number.isFinite(value);

  function setState(state) {
    player.state = state;
    ui.player.dataset.state = state;
    updateSpinner(state === 'loading' || state === 'buffering');
    ui.player.classList.toggle('is-paused', state === 'paused' || state === 'ended');
    if (state === 'playing') {
      if (!player.healthySince) player.healthySince = performance.now();
      scheduleHide();
    } else {
      if (state !== 'buffering') player.healthySince = 0;
      showControls(state === 'buffering');
    }
    const label = state === 'paused' || state === 'ended' ? 'Play' : 'Pause';
    ui.play.setAttribute('aria-label', label);
    ui.play.title = label + ' (K)';
    reportToShell();
  }

  // Shown once a wait has lasted SPINNER_DELAY_MS; hidden as soon as it ends.
  function updateSpinner(waiting) {
    if (!waiting) {
      clearTimeout(player.spinnerTimer);
      player.spinnerTimer = 0;
      delete ui.player.dataset.spinner;
      return;
    }
    if (player.spinnerTimer || ui.player.dataset.spinner === 'shown') return;
    player.spinnerTimer = setTimeout(() => {
      player.spinnerTimer = 0;
      if (player.state === 'loading' || player.state === 'buffering') ui.player.dataset.spinner = 'shown';
    }, SPINNER_DELAY_MS);
  }

  function setEngine(engine) {
    player.engine = engine;
    ui.player.dataset.engine = engine ? engine.name : '';
    if (engine) {
      log('engine ' + engine.name);
      // The watchdog's clock starts with the engine, not with the stream check before it.
      player.lastTime = 0;
      player.lastProgressAt = performance.now();
    }
    refreshControls();
  }

  function setTitle(title) {
    const shown = title || DEFAULT_TITLE;
    document.title = shown;
    ui.title.textContent = shown;
    reportToShell();
  }

  // ---- Flow ---------------------------------------------------------------------------

  // The whole flow from the session on; Retry runs it again.
  async function start() {
    const generation = ++player.generation;
    teardownEngine();
    player.error = '';
    player.reloads = 0;
    player.stalls = 0;
    player.frameIndex = -1;
    player.userPaused = false;
    player.resumeAt = 0;
    player.movedAt = performance.now();
    ui.errorPanel.hidden = true;
    setState('loading');
    try {
      if (!token) throw new PlayerError('The player was opened without a session');
      const raw = await fetchJson('/session/' + encodeURIComponent(token), 'The player session');
      if (generation !== player.generation) return;
      if (isObject(raw) && Number.isInteger(raw.failoverGeneration)) failover.generation = raw.failoverGeneration;
      player.session = readSession(raw);
      setTitle(player.session.title);
      await openSource(generation);
    } catch (error) {
      if (generation === player.generation) fail(error);
    }
  }

  function readSession(raw) {
    if (!isObject(raw)) throw new PlayerError('The player session is malformed');
    const headers = {};
    if (isObject(raw.headers)) {
      for (const [name, value] of Object.entries(raw.headers)) {
        if (typeof value === 'string' || finite(value)) headers[name] = String(value);
      }
    }
    return {
      playerType: text(raw.playerType).toLowerCase(),
      manifestUrl: text(raw.manifestUrl),
      videoId: text(raw.videoId),
      title: text(raw.title),
      // For the desktop's media controls, when the app knows them.
      league: text(raw.league),
      logoUrl: text(raw.logoUrl),
      liveMode: text(raw.liveMode) === 'auto' ? 'auto' : 'live',
      kid: text(raw.kid),
      key: text(raw.key),
      headers,
    };
  }

  // ---- Libraries --------------------------------------------------------------------

  const libraries = new Map(); // name -> promise of its load

  // Loads /NAME.js once; a failed load may be tried again (Retry).
  function loadLibrary(name) {
    let loading = libraries.get(name);
    if (!loading) {
      loading = new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = '/' + name + '.js';
        script.async = true;
        script.onload = () => resolve();
        script.onerror = () => {
          libraries.delete(name);
          script.remove();
          reject(new PlayerError('The player could not load its ' + name + ' library'));
        };
        document.head.appendChild(script);
      });
      libraries.set(name, loading);
    }
    return loading;
  }

  // Starts loading a library early, while something else is awaited; its use awaits it again.
  function preloadLibrary(name) {
    loadLibrary(name).catch(() => {});
  }

  async function fetchJson(url, what) {
    let response;
    try {
      response = await fetch(url, {cache: 'no-store', credentials: 'same-origin'});
    } catch (error) {
      throw new PlayerError(what + ' could not be reached');
    }
    if (!response.ok) throw new PlayerError(what + ' answered HTTP ' + response.status);
    let body;
    try {
      body = JSON.parse(await response.text());
    } catch (error) {
      throw new PlayerError(what + ' sent malformed data');
    }
    return body;
  }

  // Chooses and starts the engine for the session's stream. A full reload runs this again.
  async function openSource(generation) {
    const session = player.session;
    if (session.playerType === 'youtube') {
      startYoutube(session);
      return;
    }
    if (session.playerType !== 'stream') throw new PlayerError('This session has no playable stream');
    let url;
    try {
      url = new URL(session.manifestUrl);
    } catch (error) {
      throw new PlayerError('The stream address is not valid');
    }
    if (url.protocol !== 'http:' && url.protocol !== 'https:') {
      throw new PlayerError('The stream address is not a web address');
    }
    // DASH goes to shaka-player directly: the server's analysis is for HLS.
    if (/\.mpd$/i.test(url.pathname)) {
      await startShaka(generation, url.href);
      return;
    }
    // A key pair needs shaka-player, which reads HLS too and decrypts; hls.js has no keys.
    const keyed = Boolean(session.kid || session.key);
    // The library most likely needed loads while the server checks the stream.
    preloadLibrary(keyed ? 'shaka' : 'hls');

    const query = new URLSearchParams({
      token: token,
      url: session.manifestUrl,
      headers: JSON.stringify(session.headers),
    });
    const probe = await fetchJson('/hls_probe?' + query.toString(), 'The stream check');
    if (generation !== player.generation) return;
    if (!isObject(probe)) throw new PlayerError('The stream check sent malformed data');
    if (typeof probe.error === 'string' && probe.error.trim()) {
      // The check reads playlists only: a media file (binary, or large) comes back as an
      // error. Unless the address names a playlist, the media element gets a go; if it fails
      // too, the check's message is the one shown.
      if (!/\.m3u8?$/i.test(url.pathname) && !keyed) {
        startNative(generation, url.href, probe.error.trim());
        return;
      }
      throw new PlayerError(probe.error.trim());
    }
    if (probe.error !== undefined && probe.error !== null) throw new PlayerError('The stream check failed');

    // Pictures cannot go through hls.js, even when the server also proxies their playlist.
    if (probe.imagePlaylist === true) {
      const frames = readFrames(probe.frames);
      if (frames.length === 0) throw new PlayerError('The picture stream has no pictures');
      startImages(generation, frames, probe.isLive === true, query);
      return;
    }
    if (typeof probe.manifestUrl === 'string') {
      // Only a playlist of this server is taken from the answer.
      if (!/^\/hls_manifest\/[A-Za-z0-9_.-]+$/.test(probe.manifestUrl)) {
        throw new PlayerError('The stream check sent malformed data');
      }
      await startPlaylist(generation, new URL(probe.manifestUrl, location.href).href, keyed);
      return;
    }
    if (probe.manifestUrl === null && typeof probe.kind === 'string') {
      await startPlaylist(generation, url.href, keyed);
      return;
    }
    // Not a playlist: a file or a DASH manifest without the .mpd name. A key pair only makes
    // sense there with shaka-player.
    if (keyed) {
      await startShaka(generation, url.href);
    } else {
      startNative(generation, url.href);
    }
  }

  // An HLS playlist: shaka-player when it carries keys, hls.js otherwise.
  async function startPlaylist(generation, source, keyed) {
    if (keyed) {
      await startShaka(generation, source);
    } else {
      await startHls(generation, source);
    }
  }

  // Tears the current engine down and starts the source anew after a pause that grows with
  // each reload; after MAX_RELOADS the error is shown instead.
  function reloadSource(reason) {
    if (player.state === 'error') return;
    if (player.reloads >= MAX_RELOADS) {
      fail(reason);
      return;
    }
    player.reloads += 1;
    const engine = player.engine;
    if (engine && engine.usesVideo && !engine.isLive() && engine.currentTime() > 0) {
      player.resumeAt = engine.currentTime();
    }
    const generation = ++player.generation;
    teardownEngine();
    setState('loading');
    console.warn('rivex-player: reloading the stream (' + player.reloads + '/' + MAX_RELOADS + '): ' +
                 errorText(reason));
    const delay = 1000 * Math.pow(2, player.reloads - 1);
    setTimeout(() => {
      if (generation !== player.generation) return;
      openSource(generation).catch((error) => {
        if (generation === player.generation) reloadSource(error);
      });
    }, delay);
  }

  function fail(error) {
    player.generation += 1;
    teardownEngine();
    player.error = errorText(error);
    ui.errorTitle.textContent = 'This stream cannot be played';
    ui.errorMessage.textContent = player.error;
    ui.errorPanel.hidden = false;
    setState('error');
    console.error('rivex-player: error: ' + player.error);
    ui.retry.focus({preventScroll: true});
  }

  function teardownEngine() {
    const engine = player.engine;
    setEngine(null);
    if (engine) {
      // Later: this may run inside one of the engine's own event handlers.
      setTimeout(() => {
        try {
          engine.destroy();
        } catch (error) {
          console.warn('rivex-player: teardown: ' + errorText(error));
        }
      }, 0);
    }
    resetVideo();
    stopRewindPolling();
    player.choosingStart = false;
    ui.startChoice.hidden = true;
    hideRecordChoice();
    ui.frame.hidden = true;
    ui.frame.removeAttribute('src');
    ui.embed.hidden = true;
    ui.embed.replaceChildren();
    player.lastTime = 0;
    player.lastProgressAt = performance.now();
  }

  function resetVideo() {
    video.pause();
    if (video.hasAttribute('src')) {
      video.removeAttribute('src');
      video.load();
    }
  }

  function playVideo() {
    if (player.userPaused) return;
    const started = video.play();
    if (started && typeof started.catch === 'function') {
      started.catch((error) => {
        // Autoplay refused: the viewer starts it with the play button.
        if (error && error.name === 'NotAllowedError') setState('paused');
      });
    }
  }

  // ---- Engines on the video element ---------------------------------------------------

  // What every engine offers the controls; the video-based ones share most of it.
  function videoEngine(name) {
    return {
      name,
      usesVideo: true,
      watched: true, // by the stall watchdog
      live: false,
      destroy() {},
      isLive() { return this.live || video.duration === Infinity; },
      liveEdge() { return null; },
      currentTime() { return video.currentTime || 0; },
      duration() { return finite(video.duration) ? video.duration : 0; },
      paused() { return video.paused; },
      play() { playVideo(); },
      pause() { video.pause(); },
      seek(time) { video.currentTime = time; },
      nudge() { nudgeVideo(this); },
    };
  }

  // First answer to a stall: back to the live edge when far behind it, else over a small gap.
  function nudgeVideo(engine) {
    const edge = engine.liveEdge();
    if (engine.isLive() && edge !== null && edge - video.currentTime > LIVE_EDGE_SLACK_S) {
      video.currentTime = edge;
    } else {
      video.currentTime = video.currentTime + 0.1;
    }
    playVideo();
  }

  async function startHls(generation, source) {
    await loadLibrary('hls');
    if (generation !== player.generation) return;
    if (typeof Hls === 'undefined' || !Hls.isSupported()) {
      throw new PlayerError('HLS playback is not supported here');
    }
    const followEdge = player.session.liveMode === 'live';
    // Live streams start at the edge (startPosition -1); on demand ones at their start, or
    // where a reload left off. "live" keeps close to the edge by speeding up when behind.
    const startPosition = player.resumeAt > 0 ? player.resumeAt : -1;
    // Loading starts once the list is read: a match under way may first ask where to start.
    const hls = new Hls({
      enableWorker: true,
      autoStartLoad: false,
      startPosition,
      liveSyncDurationCount: 3,
      liveMaxLatencyDurationCount: followEdge ? 6 : Infinity,
      maxLiveSyncPlaybackRate: followEdge ? 1.5 : 1,
      backBufferLength: 60,
    });
    const engine = videoEngine('hls');
    let networkErrors = 0;
    let mediaErrors = 0;
    let lastMediaErrorAt = 0;
    let retryTimer = 0;
    engine.destroy = () => {
      clearTimeout(retryTimer);
      hls.destroy();
    };
    engine.liveEdge = () => (finite(hls.liveSyncPosition) ? hls.liveSyncPosition : null);
    engine.rewinds = true;
    // Behind the edge by the viewer's choice, hls.js must not pull the picture back to it.
    engine.followEdge = (on) => {
      hls.config.liveMaxLatencyDurationCount = on && followEdge ? 6 : Infinity;
      hls.config.maxLiveSyncPlaybackRate = on && followEdge ? 1.5 : 1;
    };
    engine.nudge = () => {
      hls.startLoad();
      nudgeVideo(engine);
    };
    const current = () => generation === player.generation && player.engine === engine;

    let startDecided = player.resumeAt > 0;
    // A long live list may reach back to the kick-off: the viewer picks where to start before
    // a single picture is loaded (a multivariant list shows its level only once loading began:
    // it is stopped again and the picture paused). Short ones start live without asking.
    const decideStart = (details, loading) => {
      if (startDecided || !details) return false;
      startDecided = true;
      if (!details.live || !finite(details.totalduration) || details.totalduration < 60) return false;
      if (loading) {
        hls.stopLoad();
        video.pause();
      }
      askWhereToStart(generation, engine, (fromStart) => {
        if (!current()) return;
        engine.followEdge(!fromStart);
        const first = details.fragments && details.fragments[0];
        hls.startLoad(fromStart && first && finite(first.start) ? first.start : -1);
        playVideo();
      });
      return true;
    };
    let firstDetails = null;
    hls.on(Hls.Events.MANIFEST_LOADED, (event, data) => {
      const levels = data && Array.isArray(data.levels) ? data.levels : [];
      firstDetails = levels.length === 1 && levels[0].details ? levels[0].details : null;
    });
    const onLevel = (event, data) => {
      if (!current()) return;
      const details = data && data.details;
      engine.live = !!(details && details.live);
      decideStart(details, true);
      startRewindPolling();
      refreshControls();
    };
    hls.on(Hls.Events.LEVEL_LOADED, onLevel);
    hls.on(Hls.Events.LEVEL_UPDATED, onLevel);
    hls.on(Hls.Events.FRAG_LOADED, () => {
      networkErrors = 0;
    });
    // Loading starts once the list is read and the video element attached: started any
    // earlier, hls.js would only begin fetching at its next periodic check, up to 100 ms on.
    let manifestParsed = false;
    let mediaAttached = false;
    const startWhenReady = () => {
      if (!current() || !manifestParsed || !mediaAttached) return;
      if (!decideStart(firstDetails, false)) hls.startLoad(startPosition);
      playVideo();
    };
    hls.on(Hls.Events.MANIFEST_PARSED, () => {
      manifestParsed = true;
      startWhenReady();
    });
    hls.on(Hls.Events.MEDIA_ATTACHED, () => {
      mediaAttached = true;
      startWhenReady();
    });
    hls.on(Hls.Events.ERROR, (event, data) => {
      if (!current() || !data || !data.fatal) return; // hls.js retries what is not fatal
      const detail = String(data.details || 'unknown');
      console.warn('rivex-player: hls.js fatal ' + String(data.type) + ' ' + detail);
      if (data.type === Hls.ErrorTypes.MEDIA_ERROR) {
        const now = performance.now();
        mediaErrors = now - lastMediaErrorAt > 30000 ? 1 : mediaErrors + 1;
        lastMediaErrorAt = now;
        if (mediaErrors === 1) {
          hls.recoverMediaError();
        } else if (mediaErrors === 2) {
          hls.swapAudioCodec();
          hls.recoverMediaError();
        } else {
          reloadSource(new PlayerError('The stream could not be decoded (' + detail + ')'));
        }
      } else if (data.type === Hls.ErrorTypes.NETWORK_ERROR) {
        // startLoad() resumes segments and levels, not a playlist that never came.
        if (/^manifest/i.test(detail)) {
          reloadSource(new PlayerError(describeHlsNetworkError(data)));
          return;
        }
        networkErrors += 1;
        if (networkErrors > MAX_NETWORK_RETRIES) {
          reloadSource(new PlayerError(describeHlsNetworkError(data)));
          return;
        }
        clearTimeout(retryTimer);
        retryTimer = setTimeout(() => {
          if (current()) hls.startLoad();
        }, 1000 * Math.pow(2, networkErrors - 1));
      } else {
        reloadSource(new PlayerError('Playback failed (' + detail + ')'));
      }
    });

    setEngine(engine);
    hls.loadSource(source);
    hls.attachMedia(video);
  }

  function describeHlsNetworkError(data) {
    const status = data && data.response && finite(data.response.code) ? data.response.code : 0;
    if (status > 0) return 'The stream answered HTTP ' + status;
    return 'The stream could not be loaded (' + String(data && data.details) + ')';
  }

  let shakaReady = false;

  async function startShaka(generation, url) {
    await loadLibrary('shaka');
    if (generation !== player.generation) return;
    if (typeof shaka === 'undefined') throw new PlayerError('DASH playback is not available');
    if (!shakaReady) {
      shaka.polyfill.installAll();
      shakaReady = true;
    }
    if (!shaka.Player.isBrowserSupported()) throw new PlayerError('DASH playback is not supported here');
    const clearKeys = clearKeysOf(player.session);

    const shakaPlayer = new shaka.Player();
    const engine = videoEngine('shaka');
    engine.destroy = () => {
      shakaPlayer.destroy().catch(() => {});
    };
    engine.isLive = () => shakaPlayer.isLive();
    engine.liveEdge = () => {
      if (!shakaPlayer.isLive()) return null;
      const range = shakaPlayer.seekRange();
      return range && finite(range.end) ? range.end : null;
    };
    engine.nudge = () => {
      shakaPlayer.retryStreaming();
      nudgeVideo(engine);
    };
    const current = () => generation === player.generation && player.engine === engine;
    setEngine(engine);

    shakaPlayer.addEventListener('error', (event) => {
      if (current()) onShakaError(event && event.detail);
    });
    shakaPlayer.configure({
      drm: {clearKeys: clearKeys || {}},
      manifest: {retryParameters: {maxAttempts: 3, baseDelay: 500, backoffFactor: 2, timeout: 20000}},
      streaming: {
        bufferingGoal: 30,
        rebufferingGoal: 2,
        retryParameters: {maxAttempts: 4, baseDelay: 500, backoffFactor: 2, timeout: 30000},
      },
    });
    try {
      await shakaPlayer.attach(video);
      if (!current()) return;
      // Live presentations start at their edge by default; on demand ones at 0.
      await shakaPlayer.load(url, player.resumeAt > 0 ? player.resumeAt : null);
    } catch (error) {
      if (current()) onShakaError(error);
      return;
    }
    if (current()) {
      refreshControls();
      playVideo();
    }
  }

  function onShakaError(error) {
    const code = error && finite(error.code) ? error.code : 0;
    const severity = error && finite(error.severity) ? error.severity : 2;
    if (severity < 2) {
      console.warn('rivex-player: shaka-player error ' + code + ' (recoverable)');
      return;
    }
    // The cause of a failed request or key exchange is nested in the error's data.
    const cause = error && Array.isArray(error.data) && error.data[0] && finite(error.data[0].code)
      ? ' (cause ' + error.data[0].code + ')' : '';
    console.warn('rivex-player: shaka-player error ' + code + cause);
    const message = describeShakaError(error, code);
    // A refused key or an unsupported stream stays so on reload.
    const category = Math.floor(code / 1000);
    if (category === 6 || code === 4032 || code === 4033) {
      fail(new PlayerError(message));
    } else {
      reloadSource(new PlayerError(message));
    }
  }

  function describeShakaError(error, code) {
    const data = error && Array.isArray(error.data) ? error.data : [];
    if (code === 1001 && finite(data[1])) return 'The stream answered HTTP ' + data[1];
    if (code === 1002) return 'The stream could not be reached';
    if (code === 1003) return 'The stream took too long to answer';
    const category = Math.floor(code / 1000);
    if (category === 6) return 'The stream could not be decrypted (shaka-player error ' + code + ')';
    if (category === 4) return 'The stream description could not be read (shaka-player error ' + code + ')';
    if (category === 3) return 'The stream could not be decoded (shaka-player error ' + code + ')';
    return 'Playback failed (shaka-player error ' + (code || errorText(error)) + ')';
  }

  // The session's ClearKey pair as {kidHex: keyHex}, none when both are empty.
  function clearKeysOf(session) {
    if (!session.kid && !session.key) return null;
    if (!session.kid || !session.key) {
      throw new PlayerError('The stream\u2019s key ID and key must be given together');
    }
    const kid = keyHex(session.kid);
    const key = keyHex(session.key);
    if (!kid) throw new PlayerError('The stream\u2019s key ID is malformed');
    if (!key) throw new PlayerError('The stream\u2019s key is malformed');
    return {[kid]: key};
  }

  // 16 bytes as 32 lower-case hex digits, from hex (bare or dashed like a UUID) or Base64 /
  // Base64url; null for anything else.
  function keyHex(value) {
    if (/^[0-9a-f]{32}$/i.test(value) ||
        /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i.test(value)) {
      return value.replace(/-/g, '').toLowerCase();
    }
    if (!/^[A-Za-z0-9+/_-]{22}(==)?$/.test(value)) return null;
    let bytes;
    try {
      bytes = atob(value.replace(/-/g, '+').replace(/_/g, '/').replace(/=+$/, '') + '==');
    } catch (error) {
      return null;
    }
    if (bytes.length !== 16) return null;
    let hex = '';
    for (let i = 0; i < bytes.length; i++) hex += bytes.charCodeAt(i).toString(16).padStart(2, '0');
    return hex;
  }

  // `probeError`: the stream check's complaint, shown if the media element fails as well.
  function startNative(generation, url, probeError) {
    const engine = videoEngine('native');
    let triedShaka = false;
    engine.onMediaError = () => {
      const error = video.error;
      const code = error ? error.code : 0;
      if (probeError) {
        fail(new PlayerError(probeError));
        return;
      }
      // A format the media element does not know may still be DASH.
      if (code === 4 && !triedShaka) {
        triedShaka = true;
        log('the media element cannot play this stream, trying shaka-player');
        teardownEngine();
        startShaka(generation, url).catch((failure) => {
          if (generation === player.generation) fail(failure);
        });
        return;
      }
      const messages = {
        1: 'Playback was aborted',
        2: 'The stream could not be loaded',
        3: 'The stream could not be decoded',
        4: 'The stream\u2019s format is not supported',
      };
      reloadSource(new PlayerError(messages[code] || 'Playback failed'));
    };
    engine.nudge = () => reloadSource(new PlayerError('The stream stopped'));
    setEngine(engine);
    if (player.resumeAt > 0) {
      const resumeAt = player.resumeAt;
      video.addEventListener('loadedmetadata', () => {
        if (player.engine === engine) video.currentTime = resumeAt;
      }, {once: true});
    }
    video.src = url;
    playVideo();
  }

  // ---- Pictures -----------------------------------------------------------------------

  function readFrames(list) {
    if (!Array.isArray(list)) return [];
    const frames = [];
    for (const item of list) {
      if (!isObject(item) || typeof item.url !== 'string') continue;
      if (!/^\/hls_image\/[A-Za-z0-9_.-]+$/.test(item.url)) continue;
      let duration = finite(item.duration) && item.duration > 0 ? item.duration : 2;
      duration = Math.min(Math.max(duration, 0.04), 60);
      const start = finite(item.start) ? item.start : 0;
      const end = finite(item.end) && item.end >= start ? item.end : start + duration;
      // The media sequence number tells the pictures of a sliding live list apart.
      const sequence = Number.isSafeInteger(item.sequence) && item.sequence >= 0 ? item.sequence : null;
      frames.push({url: item.url, duration, start, end, sequence});
    }
    return frames;
  }

  // Shows the pictures in order, each for its duration. A live list is asked for again now
  // and then; pictures with a later sequence number than the last one queued are added (or,
  // from a list without numbers, those starting at or after its end). A live list that adds
  // nothing for IMAGE_STALL_MS after running out is reloaded.
  function startImages(generation, frames, isLive, probeQuery) {
    const engine = {
      name: 'images',
      usesVideo: false,
      watched: false, // its own timer moves it on; a live list may wait for pictures
      destroy,
      isLive: () => isLive,
      liveEdge: () => null,
      currentTime,
      duration: () => (isLive ? 0 : totalDuration),
      paused: () => paused,
      play: resume,
      pause,
      seek,
      nudge() {},
    };
    const queue = frames.slice();
    const totalDuration = queue[queue.length - 1].end;
    let queuedEnd = totalDuration;
    let next = 0;            // index in queue of the picture to show next
    let shown = null;        // the picture on screen
    let shownAt = 0;         // when it appeared (performance.now)
    let playedBefore = 0;    // seconds shown before it
    let pausedElapsed = 0;   // seconds of it shown when paused
    let paused = false;
    let waiting = false;     // a live list ran out of pictures
    let waitingSince = 0;    // when it did (performance.now)
    let failures = 0;
    let advanceTimer = 0;
    let pollTimer = 0;
    let pollFailures = 0;
    let objectUrl = '';
    let step = 0;            // the latest advance() call; an older one still loading gives way
    const preloads = new Map(); // url -> Promise<object URL or null>
    const current = () => generation === player.generation && player.engine === engine;
    // Timers start these; a failure inside reloads the source instead of getting lost.
    const guarded = (task) => () => {
      task().catch((error) => {
        if (current()) reloadSource(error);
      });
    };
    const advanceSafely = guarded(advance);
    const showTarget = guarded(() => advance(true));
    const pollSafely = guarded(poll);

    function destroy() {
      clearTimeout(advanceTimer);
      clearTimeout(pollTimer);
      for (const pending of preloads.values()) pending.then((url) => url && URL.revokeObjectURL(url));
      preloads.clear();
      if (objectUrl) URL.revokeObjectURL(objectUrl);
      objectUrl = '';
    }

    function elapsedInShown() {
      if (!shown) return 0;
      const seconds = paused ? pausedElapsed : (performance.now() - shownAt) / 1000;
      return Math.min(seconds, shown.duration);
    }

    function currentTime() {
      return playedBefore + elapsedInShown();
    }

    // The picture's bytes as an object URL once they decode; null when they cannot.
    function load(frame) {
      if (preloads.has(frame.url)) return preloads.get(frame.url);
      const pending = (async () => {
        try {
          const response = await fetch(frame.url, {cache: 'no-store'});
          if (!response.ok) return null;
          const url = URL.createObjectURL(await response.blob());
          const image = new Image();
          image.src = url;
          try {
            await image.decode();
          } catch (error) {
            URL.revokeObjectURL(url);
            return null;
          }
          return url;
        } catch (error) {
          return null;
        }
      })();
      preloads.set(frame.url, pending);
      return pending;
    }

    // `hold`: show the next picture even while paused (after a seek), without moving on.
    async function advance(hold = false) {
      clearTimeout(advanceTimer);
      const mine = ++step;
      if (!current() || (paused && !hold)) return;
      if (next >= queue.length) {
        if (isLive) {
          if (!waiting) waitingSince = performance.now();
          waiting = true;
          if (!shown) setState('buffering');
        } else {
          setState('ended');
        }
        return;
      }
      waiting = false;
      const frame = queue[next];
      const url = await load(frame);
      if (mine !== step) return; // a seek or a newer call took over; it uses the same load
      preloads.delete(frame.url);
      if (!current()) {
        if (url) URL.revokeObjectURL(url);
        return;
      }
      if (paused && !hold) {
        preloads.set(frame.url, Promise.resolve(url)); // shown on resume
        return;
      }
      next += 1;
      if (!url) {
        failures += 1;
        console.warn('rivex-player: picture ' + next + ' could not be shown');
        if (failures >= 5) {
          reloadSource(new PlayerError('The stream\u2019s pictures could not be loaded'));
        } else {
          advanceSafely();
        }
        return;
      }
      failures = 0;
      if (shown) playedBefore += shown.duration;
      ui.frame.src = url;
      ui.frame.hidden = false;
      if (objectUrl) URL.revokeObjectURL(objectUrl);
      objectUrl = url;
      shown = frame;
      shownAt = performance.now();
      pausedElapsed = 0;
      player.frameIndex += 1;
      if (next < queue.length) load(queue[next]); // ready before its turn
      if (!paused) {
        if (player.state !== 'playing') setState('playing');
        advanceTimer = setTimeout(advanceSafely, frame.duration * 1000);
      }
      refreshControls();
    }

    function pause() {
      if (paused) return;
      pausedElapsed = elapsedInShown();
      paused = true;
      clearTimeout(advanceTimer);
      setState('paused');
    }

    function resume() {
      if (!paused) return;
      paused = false;
      setState('playing');
      if (!shown) {
        advanceSafely();
        return;
      }
      shownAt = performance.now() - pausedElapsed * 1000;
      advanceTimer = setTimeout(advanceSafely, Math.max(0, (shown.duration - pausedElapsed) * 1000));
    }

    function seek(time) {
      if (isLive) return;
      const index = queue.findIndex((frame) => time < frame.end);
      next = index < 0 ? queue.length - 1 : index;
      playedBefore = next > 0 ? queue[next - 1].end - queue[0].start : 0;
      shown = null;
      pausedElapsed = 0;
      showTarget();
    }

    async function poll() {
      if (!current()) return;
      let answer = null;
      try {
        answer = await fetchJson('/hls_probe?' + probeQuery.toString(), 'The stream check');
      } catch (error) {
        answer = null;
      }
      if (!current()) return;
      if (!isObject(answer) || answer.imagePlaylist !== true || answer.error) {
        pollFailures += 1;
        if (pollFailures >= 3 && waiting) {
          reloadSource(new PlayerError('The picture stream stopped'));
          return;
        }
      } else {
        pollFailures = 0;
        const fresh = readFrames(answer.frames);
        const last = queue[queue.length - 1];
        const numbered = last && last.sequence !== null && fresh.every((frame) => frame.sequence !== null);
        const added = numbered ? fresh.filter((frame) => frame.sequence > last.sequence)
                               : fresh.filter((frame) => frame.start >= queuedEnd - 0.001);
        if (added.length > 0) {
          queue.push(...added);
          queuedEnd = added[added.length - 1].end;
        } else if (!numbered && fresh.length > 0 && fresh[fresh.length - 1].end < queuedEnd - 0.001 && waiting) {
          // The list's timeline started over (its window moved on): go on from its newest picture.
          const newest = fresh[fresh.length - 1];
          queue.push(newest);
          queuedEnd = newest.end;
        }
        if (answer.isLive === false) isLive = false;
        if (waiting && next < queue.length) advanceSafely();
      }
      if (waiting && next >= queue.length && isLive) {
        const last = queue[queue.length - 1];
        const limit = Math.max(IMAGE_STALL_MS, 3000 * (last ? last.duration : 2));
        if (performance.now() - waitingSince >= limit) {
          reloadSource(new PlayerError('The picture stream stopped'));
          return;
        }
      }
      if (isLive) schedulePoll();
    }

    function schedulePoll() {
      const last = queue[queue.length - 1];
      const seconds = Math.min(Math.max(last ? last.duration : 2, 2), 10);
      pollTimer = setTimeout(pollSafely, seconds * 1000);
    }

    setEngine(engine);
    advanceSafely();
    if (isLive) schedulePoll();
  }

  // ---- YouTube ------------------------------------------------------------------------

  function startYoutube(session) {
    if (!/^[A-Za-z0-9_-]{11}$/.test(session.videoId)) {
      throw new PlayerError('The YouTube video ID is not valid');
    }
    const frame = document.createElement('iframe');
    frame.src = 'https://www.youtube-nocookie.com/embed/' + session.videoId + '?autoplay=1&playsinline=1';
    frame.title = session.title || 'YouTube video';
    frame.allow = 'autoplay; encrypted-media; fullscreen; picture-in-picture';
    frame.allowFullscreen = true;
    frame.referrerPolicy = 'strict-origin-when-cross-origin';
    ui.embed.replaceChildren(frame);
    ui.embed.hidden = false;
    setEngine({
      name: 'youtube',
      usesVideo: false,
      watched: false,
      destroy() {},
      isLive: () => false,
      liveEdge: () => null,
      currentTime: () => 0,
      duration: () => 0,
      paused: () => false,
      play() {},
      pause() {},
      seek() {},
      nudge() {},
    });
    // What the embedded player does is its own business; the page has handed over.
    setState('playing');
  }

  // ---- Media element events -----------------------------------------------------------

  function onVideo(type, handler) {
    video.addEventListener(type, (event) => {
      const engine = player.engine;
      if (engine && engine.usesVideo && player.state !== 'error') handler(event, engine);
    });
  }

  onVideo('playing', () => setState('playing'));
  // While loading, a pause comes from taking the previous source down, not from the viewer.
  onVideo('pause', () => {
    if (!video.ended && player.state !== 'loading') setState('paused');
  });
  onVideo('play', () => {
    player.userPaused = false;
  });
  onVideo('waiting', () => {
    if (!video.paused) setState(player.state === 'loading' ? 'loading' : 'buffering');
  });
  onVideo('timeupdate', () => {
    if ((player.state === 'buffering' || player.state === 'loading') && !video.paused &&
        video.readyState >= 3) {
      setState('playing');
    }
    noteMoving();
    refreshControls();
  });

  // How long the viewer waited: for the first moving picture (from the page's start), and
  // after a seek of theirs for the picture to move at the new position. In the log, where
  // the window's diagnostics go.
  const waits = {firstLogged: false, seek: null};

  function noteMoving() {
    if (video.paused) return;
    const now = performance.now();
    if (!waits.firstLogged && video.currentTime > 0) {
      waits.firstLogged = true;
      log('first picture moving after ' + Math.round(now) + ' ms');
    }
    const seek = waits.seek;
    if (seek && video.currentTime > seek.target + 0.1 && video.currentTime < seek.target + 5) {
      waits.seek = null;
      log('moving at the new position after ' + Math.round(now - seek.at) + ' ms (' +
          seek.by.toFixed(1) + ' s)');
    }
  }
  onVideo('durationchange', () => refreshControls());
  onVideo('ended', () => setState('ended'));
  onVideo('error', (event, engine) => {
    if (typeof engine.onMediaError === 'function') engine.onMediaError();
  });
  video.addEventListener('volumechange', refreshVolume);

  // A stream that stops moving while it should play gets a nudge, then a full reload; one
  // that never starts is reloaded. What counts is the viewer's intent, not the element's
  // paused flag: before the first play() call the element is paused too.
  setInterval(() => {
    const engine = player.engine;
    const now = performance.now();
    if (engine && !engine.usesVideo) refreshControls(); // no timeupdate events for pictures
    if (!engine || !engine.watched || player.state === 'error') return;
    const time = engine.currentTime();
    if (player.userPaused || player.state === 'ended' || player.state === 'paused' || player.choosingStart) {
      player.lastTime = time;
      player.lastProgressAt = now;
      player.movedAt = now;
      return;
    }
    if (Math.abs(time - player.lastTime) > 0.01) {
      player.lastTime = time;
      player.lastProgressAt = now;
      player.movedAt = now;
      if (player.healthySince && now - player.healthySince > HEALTHY_MS) {
        player.reloads = 0;
        player.stalls = 0;
      }
      return;
    }
    const starting = player.state === 'loading';
    const limit = starting ? STARTUP_MS : STALL_MS;
    if (now - player.lastProgressAt < limit) return;
    player.lastProgressAt = now;
    console.warn('rivex-player: no progress for ' + limit / 1000 + ' s');
    if (starting) {
      reloadSource(new PlayerError('The stream did not start'));
      return;
    }
    player.stalls += 1;
    if (player.stalls === 1) {
      try {
        engine.nudge();
      } catch (error) {
        reloadSource(error);
      }
    } else {
      player.stalls = 0;
      reloadSource(new PlayerError('The stream stopped'));
    }
  }, 1000);

  // ---- Going back in a live match, and recording it -----------------------------------

  // The server keeps what a live HLS stream played through hls.js since the window opened;
  // other engines (DASH, pictures, the media element, embeds) play live as the stream comes.
  function rewindable(engine) {
    return !!engine && engine.rewinds === true && !!rewind.status && rewind.status.available === true;
  }

  function liveRewind() {
    const engine = player.engine;
    return !!engine && engine.isLive() && rewindable(engine);
  }

  function formatBehind(seconds) {
    const whole = Math.max(0, Math.round(seconds || 0));
    const h = Math.floor(whole / 3600);
    const m = String(Math.floor((whole % 3600) / 60)).padStart(2, '0');
    const s = String(whole % 60).padStart(2, '0');
    return '\u2212' + (h > 0 ? h + ':' + m + ':' + s : m + ':' + s);
  }

  function startRewindPolling() {
    if (rewind.timer) return;
    pollRewind();
  }

  function stopRewindPolling() {
    clearTimeout(rewind.timer);
    rewind.timer = 0;
    rewind.status = null;
  }

  async function fetchRewindStatus() {
    const answer = await fetchJson('/session/' + encodeURIComponent(token) + '/rewind', 'The rewind state');
    if (!isObject(answer)) throw new PlayerError('The rewind state sent malformed data');
    return answer;
  }

  async function pollRewind() {
    const engine = player.engine;
    rewind.timer = 0;
    if (!engine || !engine.rewinds || !engine.isLive()) {
      rewind.status = null;
      return;
    }
    try {
      takeRewindStatus(await fetchRewindStatus());
    } catch (error) {
      log('rewind state: ' + errorText(error));
    }
    if (player.engine !== engine) return;
    refreshControls();
    rewind.timer = setTimeout(pollRewind, 1000);
  }

  function takeRewindStatus(status) {
    rewind.status = status;
    const notice = typeof status.notice === 'string' ? status.notice : '';
    if (notice && notice !== rewind.notice) showSwitchNotice(notice);
    rewind.notice = notice;
    const recording = isObject(status.recording) ? status.recording : {};
    const recordNotice = typeof recording.notice === 'string' ? recording.notice : '';
    if (recordNotice && recordNotice !== rewind.recordNotice) showSwitchNotice(recordNotice);
    rewind.recordNotice = recordNotice;
  }

  // Asks "From kick-off" or "Live" when the server offers the start of the match; answers
  // `decide(fromStart)` once known.
  async function askWhereToStart(generation, engine, decide) {
    let offers = false;
    try {
      const status = await fetchRewindStatus();
      takeRewindStatus(status);
      offers = status.offersStart === true;
    } catch (error) {
      log('rewind state: ' + errorText(error));
    }
    if (generation !== player.generation || player.engine !== engine) return;
    if (!offers) {
      decide(false);
      return;
    }
    player.choosingStart = true;
    ui.startChoice.hidden = false;
    ui.startKickoff.focus();
    const answer = (fromStart) => {
      ui.startKickoff.onclick = null;
      ui.startLive.onclick = null;
      ui.startChoice.hidden = true;
      player.choosingStart = false;
      player.lastProgressAt = performance.now();
      decide(fromStart);
    };
    ui.startKickoff.onclick = () => answer(true);
    ui.startLive.onclick = () => answer(false);
  }

  function recordingOf(status) {
    return status && isObject(status.recording) ? status.recording : {active: false};
  }

  function refreshRecordControls(engine) {
    const canRecord = !!engine && engine.isLive() && rewindable(engine);
    const recording = recordingOf(rewind.status);
    const active = recording.active === true;
    ui.record.hidden = !canRecord && !active;
    ui.player.classList.toggle('is-recording', active);
    ui.record.setAttribute('aria-label', active ? 'Stop recording' : 'Record');
    ui.record.title = (active ? 'Stop recording' : 'Record') + ' (R)';
    ui.recordStatus.hidden = !active;
    if (active) {
      const megabytes = (Number(recording.bytes) || 0) / (1024 * 1024);
      ui.recordStatus.textContent = 'REC ' + formatTime(Number(recording.seconds) || 0) + ' \u00b7 ' +
                                    megabytes.toFixed(1) + ' MB';
      ui.recordStatus.title = typeof recording.file === 'string' ? recording.file : '';
    }
  }

  async function recordCommand(query) {
    try {
      const answer = await fetchJson('/session/' + encodeURIComponent(token) + '/record?' + query, 'Recording');
      if (isObject(answer) && typeof answer.error === 'string' && answer.error) showSwitchNotice(answer.error);
      if (isObject(answer) && rewind.status) rewind.status.recording = answer;
    } catch (error) {
      showSwitchNotice(errorText(error));
    }
    refreshControls();
  }

  function toggleRecording() {
    if (recordingOf(rewind.status).active === true) {
      recordCommand('action=stop');
      return;
    }
    // With part of the match kept already, the viewer picks where the file begins.
    const kept = rewind.status && Number(rewind.status.keptSeconds);
    if (kept > 30) {
      ui.recordChoice.hidden = false;
      ui.recordNow.focus();
      return;
    }
    recordCommand('action=start&from=now');
  }

  function startRecording(from) {
    hideRecordChoice();
    recordCommand('action=start&from=' + (from === 'kept' ? 'kept' : 'now'));
  }

  function hideRecordChoice() {
    ui.recordChoice.hidden = true;
  }

  // ---- Controls -----------------------------------------------------------------------

  let hideTimer = 0;
  let overControls = false;
  let dragging = false;

  function showControls(keep) {
    ui.player.classList.add('controls-shown');
    clearTimeout(hideTimer);
    if (!keep) scheduleHide();
  }

  function scheduleHide() {
    clearTimeout(hideTimer);
    hideTimer = setTimeout(() => {
      const moving = player.state === 'playing' || player.state === 'buffering';
      if (moving && !overControls && !dragging) ui.player.classList.remove('controls-shown');
    }, HIDE_CONTROLS_MS);
  }

  function formatTime(seconds) {
    const whole = Math.max(0, Math.floor(seconds || 0));
    const h = Math.floor(whole / 3600);
    const m = Math.floor((whole % 3600) / 60);
    const s = String(whole % 60).padStart(2, '0');
    return h > 0 ? h + ':' + String(m).padStart(2, '0') + ':' + s : m + ':' + s;
  }

  function setFilled(range, fraction) {
    range.style.setProperty('--filled', (Math.min(Math.max(fraction, 0), 1) * 100).toFixed(2) + '%');
  }

  function refreshControls() {
    const engine = player.engine;
    const live = !!engine && engine.isLive();
    const duration = engine ? engine.duration() : 0;
    const onDemand = !!engine && !live && duration > 0;
    const time = engine ? engine.currentTime() : 0;

    ui.live.hidden = !live;
    const canRewind = live && rewindable(engine);
    let behind = 0;
    if (live) {
      const edge = engine.liveEdge();
      behind = edge === null ? 0 : Math.max(0, edge - time);
      const atEdge = behind < LIVE_EDGE_SLACK_S;
      ui.live.classList.toggle('at-edge', atEdge);
      ui.live.textContent = atEdge ? 'LIVE' : 'Back to live';
      ui.forward10.hidden = !canRewind || atEdge;
      // Behind the edge, how far: "−mm:ss".
      ui.time.hidden = atEdge;
      if (!atEdge) ui.time.textContent = formatBehind(behind);
    } else {
      ui.forward10.hidden = true;
      ui.time.hidden = !onDemand;
    }
    ui.back10.hidden = !canRewind;
    ui.back30.hidden = !canRewind;
    ui.rewindNote.hidden = !live || canRewind || player.state === 'loading';
    ui.rewindNote.textContent = rewind.notice || 'No going back in this stream';
    const range = seekRange(engine);
    ui.seek.hidden = !range;
    if (range) {
      if (onDemand) ui.time.textContent = formatTime(time) + ' / ' + formatTime(duration);
      if (!dragging) ui.seek.value = String(Math.round(((time - range.start) / (range.end - range.start)) * 1000));
      setFilled(ui.seek, Number(ui.seek.value) / 1000);
    }
    refreshRecordControls(engine);
    const sound = !!engine && engine.usesVideo;
    ui.mute.hidden = !sound;
    ui.volume.hidden = !sound;
  }

  function refreshVolume() {
    const muted = video.muted || video.volume === 0;
    ui.player.classList.toggle('is-muted', muted);
    ui.mute.setAttribute('aria-label', muted ? 'Unmute' : 'Mute');
    ui.mute.title = (muted ? 'Unmute' : 'Mute') + ' (M)';
    ui.volume.value = String(video.muted ? 0 : video.volume);
    setFilled(ui.volume, video.muted ? 0 : video.volume);
  }

  function togglePlay() {
    const engine = player.engine;
    // The YouTube player has its own controls, inside its frame.
    if (!engine || engine.name === 'youtube' || player.state === 'error' || player.state === 'loading') return;
    if (engine.paused() || player.state === 'ended') {
      player.userPaused = false;
      if (player.state === 'ended') engine.seek(0);
      engine.play();
    } else {
      player.userPaused = true;
      // A paused live match goes on from where it was paused.
      if (engine.isLive() && rewindable(engine) && engine.followEdge) engine.followEdge(false);
      engine.pause();
    }
    showControls();
  }

  function toggleMute() {
    if (video.muted || video.volume === 0) {
      video.muted = false;
      if (video.volume === 0) video.volume = 0.5;
    } else {
      video.muted = true;
    }
    showControls();
  }

  function changeVolume(delta) {
    video.volume = Math.min(Math.max(video.volume + delta, 0), 1);
    video.muted = video.volume === 0;
    showControls();
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else {
      ui.player.requestFullscreen().catch((error) => log('full screen refused: ' + errorText(error)));
    }
  }

  function jumpToLive() {
    const engine = player.engine;
    if (!engine || !engine.isLive()) return;
    if (engine.followEdge) engine.followEdge(true);
    const edge = engine.liveEdge();
    if (edge !== null) engine.seek(edge);
    player.userPaused = false;
    engine.play();
    showControls();
  }

  function seekBy(seconds) {
    const engine = player.engine;
    const range = seekRange(engine);
    if (!range) return;
    seekTo(engine, Math.min(Math.max(engine.currentTime() + seconds, range.start), range.end));
    showControls();
  }

  // Seeks within a stream's range; behind a live edge, the player stays where it was put.
  function seekTo(engine, target) {
    waits.seek = {at: performance.now(), target, by: target - engine.currentTime()};
    if (engine.isLive()) {
      const edge = engine.liveEdge();
      if (edge !== null && target >= edge - LIVE_EDGE_SLACK_S) {
        jumpToLive();
        return;
      }
      if (engine.followEdge) engine.followEdge(false);
    }
    engine.seek(target);
  }

  // Where the time bar reaches: an on-demand stream's whole length, or what a live stream
  // keeps behind its edge. None without a bar.
  function seekRange(engine) {
    if (!engine) return null;
    if (!engine.isLive()) {
      const duration = engine.duration();
      return duration > 0 && engine.name !== 'youtube' ? {start: 0, end: duration} : null;
    }
    if (!rewindable(engine) || video.seekable.length === 0) return null;
    const edge = engine.liveEdge();
    const start = video.seekable.start(0);
    if (edge === null || !finite(start) || edge - start < 10) return null;
    return {start, end: edge};
  }

  // A mouse click leaves no focus on the button, so Space keeps meaning play/pause.
  function onButton(button, action) {
    button.addEventListener('click', (event) => {
      action();
      if (event.detail > 0) button.blur();
    });
  }

  onButton(ui.play, togglePlay);
  onButton(ui.bigPlay, togglePlay);
  onButton(ui.mute, toggleMute);
  onButton(ui.fullscreen, toggleFullscreen);
  onButton(ui.pip, () => togglePip());
  onButton(ui.live, jumpToLive);
  onButton(ui.back30, () => seekBy(-30));
  onButton(ui.back10, () => seekBy(-10));
  onButton(ui.forward10, () => seekBy(10));
  onButton(ui.record, () => toggleRecording());
  ui.recordNow.addEventListener('click', () => startRecording('now'));
  ui.recordKept.addEventListener('click', () => startRecording('kept'));
  ui.recordCancel.addEventListener('click', () => hideRecordChoice());
  onButton(ui.retry, () => {
    if (failover.exhausted) {
      retrySources();
    } else {
      start();
    }
  });
  ui.switchBack.addEventListener('click', () => goBack());
  // A keyboard user who reached the notice keeps it until leaving it.
  ui.switchNotice.addEventListener('focusout', () => scheduleNoticeHide());

  ui.volume.addEventListener('input', () => {
    video.volume = Number(ui.volume.value);
    video.muted = video.volume === 0;
  });

  ui.seek.addEventListener('pointerdown', () => {
    dragging = true;
  });
  ui.seek.addEventListener('input', () => {
    const engine = player.engine;
    const range = seekRange(engine);
    if (!range) return;
    const target = range.start + (Number(ui.seek.value) / 1000) * (range.end - range.start);
    setFilled(ui.seek, Number(ui.seek.value) / 1000);
    ui.time.hidden = false;
    ui.time.textContent = engine.isLive() ? formatBehind(range.end - target)
                                          : formatTime(target) + ' / ' + formatTime(engine.duration());
  });
  ui.seek.addEventListener('change', () => {
    dragging = false;
    const engine = player.engine;
    const range = seekRange(engine);
    if (range) seekTo(engine, range.start + (Number(ui.seek.value) / 1000) * (range.end - range.start));
  });
  ui.seek.addEventListener('pointerup', () => {
    dragging = false;
  });

  ui.controls.addEventListener('pointerenter', () => {
    overControls = true;
  });
  ui.controls.addEventListener('pointerleave', () => {
    overControls = false;
    scheduleHide();
  });

  ui.player.addEventListener('pointermove', () => showControls());
  ui.player.addEventListener('pointerdown', () => showControls());
  document.addEventListener('pointerleave', () => {
    overControls = false;
    scheduleHide();
  });

  // One click plays or pauses, two toggle full screen: the single click waits a moment.
  let clickTimer = 0;
  for (const surface of [video, ui.frame]) {
    surface.addEventListener('click', () => {
      clearTimeout(clickTimer);
      clickTimer = setTimeout(togglePlay, 250);
    });
    surface.addEventListener('dblclick', () => {
      clearTimeout(clickTimer);
      toggleFullscreen();
    });
  }

  document.addEventListener('fullscreenchange', () => {
    const on = !!document.fullscreenElement;
    ui.player.classList.toggle('is-fullscreen', on);
    ui.fullscreen.setAttribute('aria-label', on ? 'Exit full screen' : 'Full screen');
    ui.fullscreen.title = (on ? 'Exit full screen' : 'Full screen') + ' (F)';
  });

  document.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    const onSlider = event.target instanceof HTMLInputElement;
    const onButtonKey = event.target instanceof HTMLButtonElement &&
                        (event.key === 'Enter' || event.key === ' ');
    if (onButtonKey) return; // the focused button acts on its own
    switch (event.key) {
      case ' ':
      case 'k':
      case 'K':
        togglePlay();
        break;
      case 'm':
      case 'M':
        toggleMute();
        break;
      case 'f':
      case 'F':
        toggleFullscreen();
        break;
      case 'p':
      case 'P':
        if (!pipAvailable()) return;
        togglePip();
        break;
      case 'Escape':
        if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
        break;
      case 'b':
      case 'B':
        if (!failover.back) return;
        goBack();
        break;
      case 'ArrowLeft':
        if (onSlider) return;
        seekBy(liveRewind() ? -10 : -5);
        break;
      case 'ArrowRight':
        if (onSlider) return;
        seekBy(liveRewind() ? 10 : 5);
        break;
      case 'j':
      case 'J':
        if (!liveRewind()) return;
        seekBy(-30);
        break;
      case 'l':
      case 'L':
        if (!player.engine || !player.engine.isLive()) return;
        jumpToLive();
        break;
      case 'r':
      case 'R':
        if (ui.record.hidden) return;
        toggleRecording();
        break;
      case 'ArrowUp':
        if (onSlider) return;
        changeVolume(0.05);
        break;
      case 'ArrowDown':
        if (onSlider) return;
        changeVolume(-0.05);
        break;
      default:
        showControls();
        return;
    }
    event.preventDefault();
  });

  // Library code failing outside the page's own calls ends up in the log, not silently.
  window.addEventListener('error', (event) => {
    console.error('rivex-player: script error: ' + errorText(event.error || event.message));
  });
  window.addEventListener('unhandledrejection', (event) => {
    console.error('rivex-player: unhandled rejection: ' + errorText(event.reason));
  });

  // ---- Another source ------------------------------------------------------------------

  // How long the picture has not moved although the viewer wants it to play. An embedded
  // player (YouTube) is its own business: it always counts as moving.
  function sinceMoved() {
    const engine = player.engine;
    if (engine && !engine.watched) return 0;
    if (player.userPaused || player.state === 'paused' || player.state === 'ended') return 0;
    return Math.max(0, Math.round(performance.now() - player.movedAt));
  }

  let reporting = false;

  // Tells the app how playback goes (and what the viewer asked for); its answer says whether
  // the window moved to another source or none is left.
  async function report(action) {
    if (!token || (reporting && !action)) return;
    if (!action) reporting = true;
    const query = new URLSearchParams({state: player.state, since: String(sinceMoved())});
    if (action) query.set('action', action);
    let answer = null;
    try {
      answer = await fetchJson('/session/' + encodeURIComponent(token) + '/report?' + query.toString(),
                               'The playback report');
    } catch (error) {
      answer = null; // an app that is gone or busy: the page goes on by itself
    } finally {
      if (!action) reporting = false;
    }
    if (isObject(answer)) readReportAnswer(answer);
  }

  function readReportAnswer(answer) {
    const generation = Number.isInteger(answer.generation) ? answer.generation : failover.generation;
    failover.back = text(answer.back);
    if (generation !== failover.generation) {
      failover.generation = generation;
      failover.exhausted = false;
      showSwitchNotice(text(answer.notice));
      start();
      return;
    }
    if (answer.exhausted === true && !failover.exhausted) {
      failover.exhausted = true;
      showNoSourceLeft(text(answer.message) || NO_SOURCE_LEFT);
    } else if (answer.exhausted !== true) {
      failover.exhausted = false;
    }
  }

  function showNoSourceLeft(message) {
    player.generation += 1;
    teardownEngine();
    player.error = message;
    ui.errorTitle.textContent = message;
    ui.errorMessage.textContent = 'The sources are checked again in the background.';
    ui.errorPanel.hidden = false;
    setState('error');
    hideSwitchNotice();
    ui.retry.focus({preventScroll: true});
  }

  // The viewer's Retry after no source was left: the app checks every source again.
  function retrySources() {
    failover.exhausted = false;
    player.generation += 1;
    player.error = '';
    player.movedAt = performance.now();
    ui.errorPanel.hidden = true;
    setState('loading');
    report('retry');
  }

  function goBack() {
    if (!failover.back) return;
    hideSwitchNotice();
    report('back');
  }

  function showSwitchNotice(message) {
    if (!message) {
      hideSwitchNotice();
      return;
    }
    ui.switchText.textContent = message;
    ui.switchBack.hidden = !failover.back;
    ui.switchBack.textContent = failover.back ? 'Back to ' + failover.back : '';
    ui.switchBack.title = failover.back ? 'Back to ' + failover.back + ' (B)' : '';
    ui.switchNotice.hidden = false;
    scheduleNoticeHide();
  }

  function scheduleNoticeHide() {
    clearTimeout(failover.noticeTimer);
    failover.noticeTimer = setTimeout(() => {
      if (ui.switchNotice.contains(document.activeElement)) return; // left on focusout
      hideSwitchNotice();
    }, NOTICE_MS);
  }

  function hideSwitchNotice() {
    clearTimeout(failover.noticeTimer);
    failover.noticeTimer = 0;
    if (ui.switchNotice.contains(document.activeElement)) ui.player.focus({preventScroll: true});
    ui.switchNotice.hidden = true;
  }

  setInterval(() => report(''), REPORT_MS);

  // ---- The window around the page -------------------------------------------------------

  // The player window publishes one object, window.rivexShell (over Qt's web channel), once
  // the 'rivexshellready' event fires; in a plain browser there is none. The page tells it
  // how playback goes; it passes on what the desktop asks (media keys, media widgets).
  // Whether the viewer's play/pause/seek commands apply now (the YouTube player has its own).
  function controllable() {
    const engine = player.engine;
    return !!engine && engine.name !== 'youtube' && player.state !== 'error' && player.state !== 'loading';
  }

  function shellSnapshot() {
    const engine = player.engine;
    const live = !!engine && engine.isLive();
    const duration = engine ? engine.duration() : 0;
    const session = player.session;
    return {
      state: player.state,
      title: document.title,
      league: session ? session.league : '',
      artUrl: session ? session.logoUrl : '',
      currentTime: engine ? engine.currentTime() : 0,
      duration,
      isLive: live,
      seekable: !!engine && !live && duration > 0 && engine.name !== 'youtube',
      volume: video.muted ? 0 : video.volume,
      controllable: controllable(),
    };
  }

  function reportToShell() {
    if (!shell.object) return;
    try {
      shell.object.report(shellSnapshot());
    } catch (error) {
      log('the window did not take the report: ' + errorText(error));
    }
  }

  function onShellCommand(name, value) {
    const engine = player.engine;
    if (!controllable()) return;
    const playing = !engine.paused() && player.state !== 'ended';
    switch (name) {
      case 'play':
        if (!playing) togglePlay();
        break;
      case 'pause':
      case 'stop': // a live stream cannot be stopped and picked up again: stop pauses it
        if (playing) togglePlay();
        break;
      case 'toggle':
        togglePlay();
        break;
      case 'seek':
        if (finite(value) && !engine.isLive() && engine.duration() > 0) {
          engine.seek(Math.min(Math.max(value, 0), engine.duration()));
          showControls();
        }
        break;
      case 'volume':
        if (finite(value)) {
          video.volume = Math.min(Math.max(value, 0), 1);
          video.muted = video.volume === 0;
        }
        break;
      default:
        return;
    }
    reportToShell();
  }

  function connectShell() {
    const object = window.rivexShell;
    if (shell.object || !object || typeof object.report !== 'function') return;
    shell.object = object;
    if (object.command && typeof object.command.connect === 'function') object.command.connect(onShellCommand);
    if (object.pictureInPictureChanged && typeof object.pictureInPictureChanged.connect === 'function') {
      object.pictureInPictureChanged.connect(showPip);
    }
    showPipAvailability();
    showPip(!!object.pictureInPicture);
    reportToShell();
  }

  // ---- Picture in picture (the window shrinks to a small one on top of the others) --------

  function pipAvailable() {
    return !!shell.object && shell.object.pictureInPictureAvailable === true &&
           typeof shell.object.ask === 'function';
  }

  function togglePip() {
    if (!pipAvailable()) return;
    shell.object.ask('pip');
  }

  // The button shows only where the window can do it; where the desktop does not let it
  // (Wayland), the full-screen button's tooltip says why.
  function showPipAvailability() {
    ui.pip.hidden = !pipAvailable();
    if (shell.object && shell.object.pictureInPictureAvailable === false) {
      ui.fullscreen.title = 'Full screen (F). Picture in picture is not available: this desktop does ' +
                            'not let an app keep its window above the others.';
    }
  }

  function showPip(on) {
    ui.player.classList.toggle('is-pip', !!on);
    const label = on ? 'Leave picture in picture' : 'Picture in picture';
    ui.pip.setAttribute('aria-label', label);
    ui.pip.title = label + ' (P)';
  }

  // The small window has no title bar: dragging the picture moves it. A press without a drag
  // stays a click (play or pause).
  let pipDrag = null;
  ui.player.addEventListener('pointerdown', (event) => {
    pipDrag = ui.player.classList.contains('is-pip') && event.button === 0 &&
              (event.target === video || event.target === ui.frame || event.target === ui.player)
      ? {x: event.screenX, y: event.screenY} : null;
  });
  ui.player.addEventListener('pointermove', (event) => {
    if (!pipDrag || !(event.buttons & 1)) return;
    if (Math.abs(event.screenX - pipDrag.x) + Math.abs(event.screenY - pipDrag.y) < 6) return;
    pipDrag = null;
    clearTimeout(clickTimer);
    shell.object.ask('move');
  });
  ui.player.addEventListener('pointerup', () => {
    pipDrag = null;
  });

  window.addEventListener('rivexshellready', connectShell);
  connectShell();
  video.addEventListener('volumechange', reportToShell);
  // The position moves on and the window is asked for it at any time.
  setInterval(reportToShell, REPORT_MS);

  // ---- Diagnostics --------------------------------------------------------------------

  // A snapshot for diagnostics and tests; changing it changes nothing.
  Object.defineProperty(window, 'rivexPlayerState', {
    value: function rivexPlayerState() {
      const engine = player.engine;
      const round = (value) => Math.round(value * 100) / 100;
      return {
        state: player.state,
        engine: engine ? engine.name : '',
        currentTime: engine ? round(engine.currentTime()) : 0,
        duration: engine ? round(engine.duration()) : 0,
        frameIndex: player.frameIndex,
        error: player.error,
        isLive: !!engine && engine.isLive(),
        title: document.title,
        sourceGeneration: failover.generation,
        notice: ui.switchNotice.hidden ? '' : ui.switchText.textContent,
        noSourceLeft: failover.exhausted,
      };
    },
    writable: false,
    configurable: false,
  });

  refreshVolume();
  setTitle('');
  start();
})();
