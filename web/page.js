// The page: the window's controls, keys, counter and message boxes over the viewer that runs in
// the worker. The page keeps no state of the viewer's own: every answer of the worker carries
// the viewer's look (enabled controls, captions, counter, picture size), which the page shows.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const canvas = $('picture');
  const pictureBox = $('picture-box');
  const slider = $('slider');
  const counter = $('counter');
  const speed = $('speed');
  const viewer = $('viewer');
  const fileInput = $('file-input');
  const dialog = $('message');
  const messageText = $('message-text');
  const buttons = new Map();
  for (const button of document.querySelectorAll('button[data-control]')) {
    buttons.set(button.dataset.control, button);
  }

  // The names read out for the buttons whose captions are symbols, and every tooltip with its
  // keys. Ctrl+W belongs to the browser (it closes the tab), so Close also answers Alt+W.
  const tooltips = {
    top: ['First frame', 'Home'],
    previous: ['Previous frame', 'Left'],
    play: ['Play / pause', 'Space'],
    stop: ['Stop', 'Esc or S'],
    next: ['Next frame', 'Right'],
    bottom: ['Last frame', 'End'],
  };
  for (const [control, [name, keys]] of Object.entries(tooltips)) {
    buttons.get(control).setAttribute('aria-label', name);
    buttons.get(control).title = `${name} (${keys})`;
  }
  const plainTooltips = {
    open: 'Open a movie (Ctrl+O); or drop a movie file here',
    close: 'Close the movie (Alt+W)',
    save: 'Save the picture as BMP (Ctrl+S)',
    savepng: 'Save the picture as PNG',
    x1: 'Zoom 1 (1)', x2: 'Zoom 2 (2)', x3: 'Zoom 3 (3)', x4: 'Zoom 4 (4)', x8: 'Zoom 8 (8)',
    redraw: 'Redraw the picture',
    playmode: 'No Drop: every frame is shown. Drop: late frames are skipped',
  };
  for (const [control, text] of Object.entries(plainTooltips)) buttons.get(control).title = text;

  // The keys and the control each clicks; a key acts only while its control is enabled.
  function controlForKey(event) {
    if (event.ctrlKey && !event.altKey && !event.metaKey) {
      if (event.key === 'o' || event.key === 'O') return 'open';
      if (event.key === 's' || event.key === 'S') return 'save';
      return null;
    }
    if (event.altKey && !event.ctrlKey && !event.metaKey) {
      return event.key === 'w' || event.key === 'W' || event.code === 'KeyW' ? 'close' : null;
    }
    if (event.metaKey) return null;
    switch (event.key) {
      case ' ': return 'play';
      case 'Escape': case 's': case 'S': return 'stop';
      case 'ArrowLeft': return 'previous';
      case 'ArrowRight': return 'next';
      case 'Home': return 'top';
      case 'End': return 'bottom';
      case '1': return 'x1';
      case '2': return 'x2';
      case '3': return 'x3';
      case '4': return 'x4';
      case '8': return 'x8';
      default: return null;
    }
  }
  // The choices beside the panel come with the viewer's action table (their captions, keys and
  // tooltips); the module hands it over when it is ready.
  const actionButtons = new Map();
  let actionKeys = [];
  function makeActions(actions) {
    const row = $('actions');
    for (const action of actions) {
      const button = document.createElement('button');
      button.dataset.action = action.name;
      button.textContent = action.caption;
      button.title = action.toolTip;
      if (action.checkable) button.setAttribute('aria-pressed', 'false');
      button.addEventListener('click', () => runAction(action.name));
      row.append(button);
      actionButtons.set(action.name, button);
    }
    actionKeys = actions.flatMap((action) => action.keys.map((key) => [key, action.name]));
  }
  // The table writes keys as the window names them: a letter in capitals, others as the
  // browser's key names ("[", "Backspace", "F11").
  function actionForKey(event) {
    if (event.ctrlKey || event.altKey || event.metaKey) return null;
    const key = event.key.length === 1 ? event.key.toUpperCase() : event.key;
    const found = actionKeys.find(([name]) => name === key);
    return found ? found[1] : null;
  }

  // Held down, a stepping key steps on; the others act once per press.
  const repeating = new Set(['previous', 'next']);
  // A focused slider keeps these for itself.
  const sliderKeys = new Set(['ArrowLeft', 'ArrowRight', 'Home', 'End']);

  // ---- The worker ----

  const workerSource = $('worker-source').textContent;
  const worker = new Worker(URL.createObjectURL(new Blob([workerSource],
                                                          {type: 'text/javascript'})));
  let nextId = 1;
  const pending = new Map();
  let state = null;

  function send(type, fields = {}) {
    const id = nextId++;
    const request = {id, type, now: performance.now(), view: viewBox(), ...fields};
    return new Promise((resolve) => {
      pending.set(id, resolve);
      worker.postMessage(request);
    });
  }

  function viewBox() {
    return {
      left: Math.round(pictureBox.scrollLeft),
      top: Math.round(pictureBox.scrollTop),
      width: pictureBox.clientWidth,
      height: pictureBox.clientHeight,
    };
  }

  const ready = new Promise((resolve) => {
    worker.onmessage = (event) => {
      const reply = event.data;
      if (reply.ready) {
        makeActions(reply.actions);
        resolve();
        show(reply.state);
        return;
      }
      show(reply.state, reply.view);
      for (const message of reply.state.messages) queueMessage(message);
      if (reply.state.error) queueMessage(reply.state.error);
      const resolveRequest = pending.get(reply.id);
      pending.delete(reply.id);
      if (resolveRequest) resolveRequest(reply);
    };
  });

  // ---- Showing the viewer's look ----

  function show(newState, view) {
    state = newState;
    for (const [control, button] of buttons) {
      const enabled = control === 'savepng' ? state.enabled.save : state.enabled[control];
      button.disabled = !enabled || (control === 'open' && dialog.open);
    }
    slider.disabled = !state.enabled.slider;
    slider.max = String(Math.max(state.sliderMaximum, 0));
    slider.value = String(state.sliderValue);
    buttons.get('play').textContent = state.playCaption;
    buttons.get('playmode').textContent = state.dropCaption;
    counter.textContent = state.counter;
    speed.textContent = state.speedCaption;
    for (const [name, button] of actionButtons) {
      if (name === 'fit') button.disabled = !state.enabled.x1;
      const on = {fit: state.zoomToFit, loop: state.loop,
                  fullscreen: document.fullscreenElement !== null}[name];
      if (on !== undefined) button.setAttribute('aria-pressed', on ? 'true' : 'false');
    }
    document.title = state.title;
    document.body.dataset.clockBase = String(state.clockBase);
    if (canvas.width !== state.canvasWidth || canvas.height !== state.canvasHeight) {
      canvas.width = state.canvasWidth;
      canvas.height = state.canvasHeight;
      requestPresent();
    }
    if (view) {
      canvas.getContext('2d').putImageData(
          new ImageData(new Uint8ClampedArray(view.pixels), view.width, view.height),
          view.left, view.top);
    }
    $('description').textContent = state.movieOpen ?
        `${state.movieName}: ${state.format}, ${state.frameWidth} x ${state.frameHeight}` +
            `${state.pixelAspect !== 1 ? ` (pixel aspect ${state.pixelAspect})` : ''}, ` +
            `${state.lastFrame + 1} frames, ${(1000 / state.frameTime).toFixed(2)} frames a second` :
        '';
    $('memory').textContent = state.movieOpen ?
        `Module memory ${state.moduleMemory} bytes, for the movie ${state.movieMemory} bytes` :
        '';
    $('memory').dataset.movieMemory = String(state.movieMemory);
    $('memory').dataset.moduleMemory = String(state.moduleMemory);
    if (state.playing) startPlayback();
  }

  // ---- Messages: one modal box at a time, in the order they came ----

  const messages = [];
  function queueMessage(text) {
    messages.push(text);
    if (!dialog.open) showNextMessage();
  }
  function showNextMessage() {
    if (messages.length === 0) {
      if (state) show(state);
      return;
    }
    messageText.textContent = messages.shift();
    dialog.showModal();
    $('message-ok').focus();
  }
  $('message-ok').addEventListener('click', () => dialog.close());
  dialog.addEventListener('close', () => showNextMessage());

  // ---- Actions ----

  // One action at a time, in the order the user gave them, as the window's handlers run.
  let queue = Promise.resolve();
  function act(type, fields) {
    queue = queue.then(() => ready).then(() => send(type, fields));
    return queue;
  }

  function baseName() {
    return state.movieName.replace(/\.[^.]*$/, '') || 'picture';
  }
  function pictureName(extension) {
    const frame = state.currentFrame < 0 ? 'poster' : String(state.currentFrame).padStart(5, '0');
    return `${baseName()}-${frame}.${extension}`;
  }
  function download(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  async function save(kind) {
    const name = pictureName(kind);
    const width = state.frameWidth;
    const height = state.frameHeight;
    const reply = await act('save', {kind});
    if (!reply.bytes) return;
    if (kind === 'bmp') {
      download(new Blob([reply.bytes], {type: 'image/bmp'}), name);
      return;
    }
    // The browser's own PNG encoder, from the unscaled picture.
    const picture = document.createElement('canvas');
    picture.width = width;
    picture.height = height;
    picture.getContext('2d').putImageData(
        new ImageData(new Uint8ClampedArray(reply.bytes), width, height), 0, 0);
    picture.toBlob((blob) => download(blob, name), 'image/png');
  }

  function click(control) {
    const button = buttons.get(control);
    if (!button || button.disabled) return;
    if (control === 'open') {
      fileInput.value = '';
      fileInput.click();
    } else if (control === 'save') {
      save('bmp');
    } else if (control === 'savepng') {
      save('png');
    } else {
      act('click', {control});
      if (/^x[1-8]$/.test(control)) remember('zoom', control.slice(1));
      if (control === 'playmode') {
        remember('drop', state.dropCaption === 'Drop' ? 'no' : 'yes');
      }
    }
  }

  // ---- The choices beside the panel, and the ones the browser keeps for the next visit ----

  function remember(name, value) {
    try {
      localStorage.setItem(`pelmora.${name}`, value);
    } catch (error) {
      // Storage refused (a private window, a full store): the choice lasts this visit only.
    }
  }
  function recalled(name) {
    try {
      return localStorage.getItem(`pelmora.${name}`);
    } catch (error) {
      return null;
    }
  }

  function runAction(name) {
    const button = actionButtons.get(name);
    if (button && button.disabled) return;
    if (name === 'fullscreen') {
      if (document.fullscreenElement) {
        document.exitFullscreen();
      } else {
        viewer.requestFullscreen().catch(() => {});
      }
    } else if (name === 'fit') {
      act('fit');
      remember('zoom', 'fit');
    } else {
      act('click', {control: name});
    }
  }
  document.addEventListener('fullscreenchange', () => {
    if (state) show(state);
    requestPresent();
  });
  pictureBox.addEventListener('dblclick', () => runAction('fullscreen'));

  // A movie opens at the zoom and with the Drop choice of the visit before: Fit (0), a zoom
  // factor, or -1 for none kept.
  function keptChoices() {
    const zoom = recalled('zoom');
    return {
      keptZoom: zoom === 'fit' ? 0 : /^[0-9]$/.test(zoom || '') ? Number(zoom) : -1,
      keptDrop: recalled('drop') === 'yes' ? 1 : 0,
    };
  }

  function openFile(file) {
    if (!file || !state || !state.enabled.open) return;
    act('open', {file, ...keptChoices()});
  }

  for (const [control, button] of buttons) {
    button.addEventListener('click', () => click(control));
  }
  fileInput.addEventListener('change', () => openFile(fileInput.files[0]));
  slider.addEventListener('input', () => act('seek', {position: Number(slider.value)}));

  document.addEventListener('keydown', (event) => {
    if (dialog.open) return;  // the box has the keys until it is closed
    if (event.target === slider && sliderKeys.has(event.key)) return;
    const control = controlForKey(event);
    if (!control) {
      const action = actionForKey(event);
      if (!action) return;
      event.preventDefault();
      if (!event.repeat) runAction(action);
      return;
    }
    event.preventDefault();
    if (event.repeat && !repeating.has(control)) return;
    click(control);
  });

  // A movie file dropped on the page opens as one chosen with Open.
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = state && state.enabled.open ? 'copy' : 'none';
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    const files = event.dataTransfer.files;
    if (files.length === 1) openFile(files[0]);
  });

  // The part in view is drawn again when it moves.
  let presentAsked = false;
  function requestPresent() {
    if (presentAsked) return;
    presentAsked = true;
    requestAnimationFrame(() => {
      presentAsked = false;
      act('present');
    });
  }
  pictureBox.addEventListener('scroll', requestPresent);
  window.addEventListener('resize', requestPresent);
  // Fit follows the size of the part the picture is seen in.
  new ResizeObserver(() => {
    if (state && state.zoomToFit && state.movieOpen) act('fit');
  }).observe(pictureBox);

  // ---- Playback: the clock is looked at in every animation frame ----
  //
  // A frame drawn in an animation frame reaches the screen at the next display refresh, so each
  // look asks for the frame due at that refresh: now plus the interval between refreshes.

  let playing = false;
  let tickInFlight = false;
  let lastFrameTime = 0;
  let refresh = 1000 / 60;
  function startPlayback() {
    if (playing) return;
    playing = true;
    lastFrameTime = 0;
    requestAnimationFrame(animationFrame);
  }
  function animationFrame(timestamp) {
    if (!state || !state.playing) {
      playing = false;
      return;
    }
    if (lastFrameTime > 0) {
      const interval = timestamp - lastFrameTime;
      if (interval > 0 && interval < 100) refresh = refresh * 0.9 + interval * 0.1;
    }
    lastFrameTime = timestamp;
    if (!tickInFlight) {
      tickInFlight = true;
      send('tick', {now: performance.now() + refresh}).then(() => { tickInFlight = false; });
    }
    requestAnimationFrame(animationFrame);
  }

  // For scripts that drive the page (its tests among them): the viewer's look, and a promise
  // that settles once every action given so far has been answered.
  window.pelmora = {
    ready,
    state: () => state,
    idle: () => queue.then(() => new Promise((resolve) => {
      const wait = () => (pending.size === 0 ? resolve() : setTimeout(wait, 5));
      wait();
    })),
  };
})();
