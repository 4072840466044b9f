// The page's worker: the whole module runs here, so that reading and decoding never hold up the
// page. It reads the movie through FileReaderSync over slices of the chosen file (the module's
// BlobFile), never the file whole, and hands each drawn view to the page by transfer.
//
// Requests: {id, type, view: {left, top, width, height}, now, ...}; each is answered with
// {id, state, view?, bytes?, shown?}, state being the viewer's look after the request.
'use strict';

var movieBlob = null;  // read by the module's BlobFile
let module = null;
const waiting = [];
// What the page shows now, so that a view is sent again only when it changed.
let shownVersion = -1;
let shownBox = '';

function callText(name, ...args) {
  return module.UTF8ToString(module['_' + name](...args));
}

function withString(text, use) {
  const length = module.lengthBytesUTF8(text) + 1;
  const pointer = module._malloc(length);
  try {
    module.stringToUTF8(text, pointer, length);
    return use(pointer);
  } finally {
    module._free(pointer);
  }
}

function copyOut(pointer, length) {
  return module.HEAPU8.slice(pointer, pointer + length).buffer;
}

function drawView(view, state, force) {
  const box = [view.left, view.top, view.width, view.height, state.canvasWidth,
               state.canvasHeight].join(',');
  if (!force && state.pictureVersion === shownVersion && box === shownBox) return null;
  const pixels = module._web_present(view.left, view.top, view.width, view.height);
  const drawn = {
    left: module._web_view_box(0),
    top: module._web_view_box(1),
    width: module._web_view_box(2),
    height: module._web_view_box(3),
  };
  drawn.pixels = copyOut(pixels, drawn.width * drawn.height * 4);
  shownVersion = state.pictureVersion;
  shownBox = box;
  return drawn;
}

function handle(request) {
  const reply = {id: request.id};
  const transfer = [];
  module._web_set_now(request.now || 0);
  switch (request.type) {
    case 'open':
      movieBlob = request.file;
      withString(request.file.name, (name) => module._web_open(
          name, request.file.size, request.keptZoom, request.keptDrop, request.view.width,
          request.view.height));
      break;
    case 'click':
      withString(request.control, (control) => module._web_click(control));
      break;
    case 'fit':
      module._web_fit(request.view.width, request.view.height);
      break;
    case 'seek':
      module._web_seek(request.position);
      break;
    case 'tick':
      reply.shown = module._web_tick(request.now) === 1;
      break;
    case 'save': {
      const pointer = module._web_picture(request.kind === 'png' ? 1 : 0);
      if (pointer !== 0) {
        reply.bytes = copyOut(pointer, module._web_bytes_size());
        transfer.push(reply.bytes);
      }
      break;
    }
    case 'present':
      break;
  }
  reply.state = JSON.parse(callText('web_state'));
  reply.state.moduleMemory = module.HEAPU8.length;
  if (request.view) {
    reply.view = drawView(request.view, reply.state, request.type === 'present');
    if (reply.view) transfer.push(reply.view.pixels);
  }
  if (!reply.state.movieOpen) movieBlob = null;
  postMessage(reply, transfer);
}

onmessage = (event) => {
  if (module) {
    handle(event.data);
  } else {
    waiting.push(event.data);
  }
};

createPelmoraModule().then((loaded) => {
  module = loaded;
  postMessage({ready: true, state: JSON.parse(callText('web_state')),
               controls: JSON.parse(callText('web_controls')),
               actions: JSON.parse(callText('web_actions'))});
  for (const request of waiting.splice(0)) handle(request);
});
