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

  // Every control's caption, tooltip, accessible name and keys come from the window's control
  // table, and the choices beside the panel from its action table; the module hands both over
  // when it is ready. What the page writes itself is only what the browser asks of it:
  // Ctrl+W closes the browser's tab, so Close answers Alt+W instead and its tooltip says so.
  const browserKeeps = new Map([['Ctrl+W', 'Alt+W']]);
  function pageKey(key) {
    return browserKeeps.get(key) || key;
  }
  function pageToolTip(toolTip, keys) {
    return keys.reduce((text, key) => text.replace(key, pageKey(key)), toolTip);
  }

  // The window's key text ("Ctrl+O", "Esc", "Left", "S") as the browser reports a key press:
  // the modifiers, and the key as KeyboardEvent.key names it (a letter in capitals).
  const browserKeyNames = {
    Esc: 'Escape', Space: ' ', Left: 'ArrowLeft', Right: 'ArrowRight', Up: 'ArrowUp',
    Down: 'ArrowDown', PgUp: 'PageUp', PgDown: 'PageDown', Del: 'Delete', Ins: 'Insert',
    Return: 'Enter',
  };
  function parseKey(text) {
    const parts = text.split('+');
    // "Ctrl++" names the plus key.
    const key = parts.pop() || '+';
    const modifiers = new Set(parts);
    return {
      ctrl: modifiers.has('Ctrl'), alt: modifiers.has('Alt'), meta: modifiers.has('Meta'),
      key: browserKeyNames[key] || key,
    };
  }
  // Shift is not looked at: S and Shift+S both stop, as "[" is Shift+8 on some keyboards.
  function keyMatches(binding, event) {
    if (binding.ctrl !== event.ctrlKey || binding.alt !== event.altKey ||
        binding.meta !== event.metaKey) {
      return false;
    }
    if (binding.key.length !== 1) return event.key === binding.key;
    if (event.key.toUpperCase() === binding.key) return true;
    // With Alt, some systems report the character Alt makes (Alt+W is "∑" on a Mac).
    return binding.alt && /^[A-Z]$/.test(binding.key) && event.code === `Key${binding.key}`;
  }

  // Each key with what it uses: {binding, control | action, repeats}.
  const keyBindings = [];
  function bindKeys(row, target) {
    for (const key of row.keys) {
      keyBindings.push({binding: parseKey(pageKey(key)), ...target, repeats: !!row.keyRepeats});
    }
  }
  function makeControls(controls) {
    for (const control of controls) {
      bindKeys(control, {control: control.name});
      if (control.name === 'slider') {
        slider.title = control.toolTip;
        slider.setAttribute('aria-label', control.toolTip);
        continue;
      }
      const button = buttons.get(control.name);
      button.textContent = control.caption;
      const toolTip = pageToolTip(control.toolTip, control.keys);
      if (toolTip) button.title = toolTip;
      if (control.accessibleName) button.setAttribute('aria-label', control.accessibleName);
    }
  }
  const actionButtons = new Map();
  function makeActions(actions) {
    const row = $('actions');
    for (const action of actions) {
      const button = document.createElement('button');
      button.dataset.action = action.name;
      button.textContent = action.caption;
      button.title = pageToolTip(action.toolTip, action.keys);
      if (action.checkable) button.setAttribute('aria-pressed', 'false');
      button.addEventListener('click', () => runAction(action.name));
      row.append(button);
      actionButtons.set(action.name, button);
      bindKeys(action, {action: action.name});
    }
  }
  function bindingFor(event) {
    return keyBindings.find(({binding}) => keyMatches(binding, event)) || null;
  }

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
        makeControls(reply.controls);
        fileInput.accept = reply.fileAccept;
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

  // Playback shows a look a refresh: each part of the page is touched only when it changed, so
  // that a frame costs the browser the counter, the slider and the picture, not a layout of it
  // all (nor a new window title).
  function setText(element, text) {
    if (element.textContent !== text) element.textContent = text;
  }
  function setProperty(element, name, value) {
    if (element[name] !== value) element[name] = value;
  }
  function setAttribute(element, name, value) {
    if (element.getAttribute(name) !== value) element.setAttribute(name, value);
  }

  function show(newState, view) {
    state = newState;
    for (const [control, button] of buttons) {
      const enabled = control === 'savepng' ? state.enabled.save : state.enabled[control];
      setProperty(button, 'disabled', !enabled || (control === 'open' && dialog.open));
    }
    setProperty(slider, 'disabled', !state.enabled.slider);
    setProperty(slider, 'max', String(Math.max(state.sliderMaximum, 0)));
    setProperty(slider, 'value', String(state.sliderValue));
    setText(buttons.get('play'), state.playCaption);
    setText(buttons.get('playmode'), state.dropCaption);
    setText(counter, state.counter);
    setText(speed, state.speedCaption);
    for (const [name, button] of actionButtons) {
      if (name === 'fit') setProperty(button, 'disabled', !state.enabled.x1);
      const on = {fit: state.zoomToFit, loop: state.loop,
                  fullscreen: document.fullscreenElement !== null}[name];
      if (on !== undefined) setAttribute(button, 'aria-pressed', on ? 'true' : 'false');
    }
    setProperty(document, 'title', state.title);
    setAttribute(document.body, 'data-clock-base', String(state.clockBase));
    if (canvas.width !== state.canvasWidth || canvas.height !== state.canvasHeight) {
      canvas.width = state.canvasWidth;
      canvas.height = state.canvasHeight;
      requestPresent();
    }
    if (view) {
      canvas.getContext('2d').putImageData(
          new ImageData(new Uint8ClampedArray(view.pixels), view.width, view.height),
          view.left, view.top);
      worker.postMessage({spare: view.pixels}, [view.pixels]);
    }
    setText($('description'), state.movieOpen ?
        `${state.movieName}: ${state.format}, ${state.frameWidth} x ${state.frameHeight}` +
            `${state.pixelAspect !== 1 ? ` (pixel aspect ${state.pixelAspect})` : ''}, ` +
            `${state.lastFrame + 1} frames, ${(1000 / state.frameTime).toFixed(2)} frames a second` :
        '');
    const memory = $('memory');
    setText(memory, state.movieOpen ?
        `Module memory ${state.moduleMemory} bytes, for the movie ${state.movieMemory} bytes` :
        '');
    setAttribute(memory, 'data-movie-memory', String(state.movieMemory));
    setAttribute(memory, 'data-module-memory', String(state.moduleMemory));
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
    } else if (control === 'play') {
      // The animation frames look at the clock from the next one on, before the worker's
      // answer: the first frame's tick then waits for no round to the worker and back (it
      // follows Play there, and finds nothing due if Play paused).
      playAsked = true;
      startPlayback();
      act('click', {control}).then(() => { playAsked = false; });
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
        leaveFullScreen();
      } else {
        enterFullScreen();
      }
    } else if (name === 'fit') {
      act('fit');
      remember('zoom', 'fit');
    } else {
      act('click', {control: name});
    }
  }

  // Escape, in the window, stops playback, in full screen too; a browser takes Escape to leave
  // full screen. Where it lets the page keep Escape (a keyboard lock, in Chromium), Escape stops
  // and the page stays in full screen (holding Escape still leaves it, the browser's way out).
  // Elsewhere the browser leaves full screen, and the page stops as well, as Escape would: a
  // way out of full screen other than the page's own (F11, the button, a double-click) is
  // taken for Escape.
  let leavingFullScreen = false;
  function enterFullScreen() {
    viewer.requestFullscreen().then(() => {
      if (navigator.keyboard && navigator.keyboard.lock) {
        return navigator.keyboard.lock(['Escape']);
      }
      return null;
    }).catch(() => {});
  }
  function leaveFullScreen() {
    leavingFullScreen = true;
    document.exitFullscreen().catch(() => { leavingFullScreen = false; });
  }
  document.addEventListener('fullscreenchange', () => {
    if (!document.fullscreenElement) {
      if (navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
      if (!leavingFullScreen) click('stop');
      leavingFullScreen = false;
    }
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
    const bound = bindingFor(event);
    if (!bound) return;
    event.preventDefault();
    // Held down, a stepping key steps on; the others act once per press.
    if (event.repeat && !bound.repeats) return;
    if (bound.action) {
      runAction(bound.action);
    } else {
      click(bound.control);
    }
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
  let playAsked = false;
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
    if (!state || (!state.playing && !playAsked)) {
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
