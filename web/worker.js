// The page's worker: the whole module runs here, so that reading and decoding never hold up the
// page. It reads the movie in slices of the chosen file (the module's BlobFile), never the file
// whole: those it has read ahead, or else through FileReaderSync; and hands each drawn view to
// the page by transfer.
//
// Requests: {id, type, view: {left, top, width, height}, now, ...}; each is answered with
// {id, state, view?, bytes?, shown?}, state being the viewer's look after the request. The page
// also hands back each view's buffer once drawn: {spare}.
'use strict';

var movieBlob = null;  // the movie chosen
let module = null;
const waiting = [];
// What the page shows now, so that a view is sent again only when it changed.
let shownVersion = -1;
let shownBox = '';

// The movie's bytes offset .. offset + count - 1, for the module's BlobFile. A read through
// FileReaderSync waits for the browser's file thread: milliseconds at best, a tenth of a second
// on a busy machine, which is more than a frame's time at 60 frames a second. Playback and
// stepping read the movie forward, so the bytes after each read are fetched ahead in the
// background, a few megabytes at a time, and a read that they hold is a copy.
// A chunk holds eight reads of the size of the last one, 4 to 16 MiB; larger reads are not read
// ahead (the worker's memory, and the time such a frame takes to decode, say so).
const kSmallestAhead = 4 << 20;
const kLargestAhead = 16 << 20;
let aheadChunks = [];  // {blob, start, bytes}, the newest last; two at most
let aheadFetch = null;  // the fetch under way

function heldAhead(offset, end) {
  return aheadChunks.find((chunk) => chunk.blob === movieBlob && offset >= chunk.start &&
                                     end <= chunk.start + chunk.bytes.length);
}

function movieBytes(offset, count) {
  const end = offset + count;
  const chunk = heldAhead(offset, end);
  const bytes = chunk ? chunk.bytes.subarray(offset - chunk.start, end - chunk.start) :
                        new Uint8Array(new FileReaderSync().readAsArrayBuffer(
                            movieBlob.slice(offset, end)));
  const size = Math.min(Math.max(8 * count, kSmallestAhead), kLargestAhead);
  if (4 * count <= size) fetchAhead(end, size);
  return bytes;
}

// Fetches the size bytes from offset on unless half of them are held already. A chunk starts
// where the last read ended, so that the next frame, whatever its size, lies in one chunk.
function fetchAhead(offset, size) {
  const blob = movieBlob;
  if (aheadFetch !== null || offset >= blob.size) return;
  if (heldAhead(offset, Math.min(offset + size / 2, blob.size))) return;
  const end = Math.min(offset + size, blob.size);
  aheadFetch = blob.slice(offset, end).arrayBuffer().then((buffer) => {
    if (blob !== movieBlob) return;
    aheadChunks.push({blob, start: offset, bytes: new Uint8Array(buffer)});
    if (aheadChunks.length > 2) aheadChunks.shift();
  }, () => {
    // Unreadable now: the reads themselves will say so.
  }).finally(() => { aheadFetch = null; });
}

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

// The views travel to the page and back: the page returns each buffer once it has drawn it, so
// that playback copies every view into a buffer it already has rather than a new one (a fresh
// buffer of a megabyte a frame keeps the collector busy).
const spareBuffers = [];
function viewBuffer(pointer, length) {
  const spare = spareBuffers.findIndex((buffer) => buffer.byteLength === length);
  const buffer = spare >= 0 ? spareBuffers.splice(spare, 1)[0] : new ArrayBuffer(length);
  new Uint8Array(buffer).set(module.HEAPU8.subarray(pointer, pointer + length));
  return buffer;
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
  drawn.pixels = viewBuffer(pixels, drawn.width * drawn.height * 4);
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
  if (!reply.state.movieOpen) {
    movieBlob = null;
    aheadChunks = [];
  }
  postMessage(reply, transfer);
}

onmessage = (event) => {
  if (event.data.spare) {
    // Buffers of other sizes are of a zoom or a box left behind.
    if (spareBuffers.length >= 2) spareBuffers.shift();
    spareBuffers.push(event.data.spare);
  } else if (module) {
    handle(event.data);
  } else {
    waiting.push(event.data);
  }
};

createPelmoraModule().then((loaded) => {
  module = loaded;
  postMessage({ready: true, state: JSON.parse(callText('web_state')),
               controls: JSON.parse(callText('web_controls')),
               fileAccept: callText('web_file_accept'),
               actions: JSON.parse(callText('web_actions'))});
  for (const request of waiting.splice(0)) handle(request);
});
