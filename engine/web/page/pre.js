// Runs before the game's main. The saved values live in a folder on IDBFS:
// read back from IndexedDB before main starts (so before the first frame),
// and copied back after every save (engine/web/WebStorage.cpp asks for it).
// The game talks to the service that served this page.
//
// With threads (cmake/WebPage.cmake) this script runs in the game's worker
// too, where none of it is wanted: the page's thread keeps the file system,
// the streamed packages and the audio.
if (!Module['ENVIRONMENT_IS_PTHREAD']) {
  var hfDataRoot = '/idb';
  Module['arguments'] = Module['arguments'] || [
    '--data-dir', hfDataRoot + '/holdfast',
    '--leaderboard-url', location.origin,
    '--promo-url', location.origin,
  ];
  // ?watch=N plays the verified run at rank N of the leaderboard (digits only).
  var hfWatch = new URLSearchParams(location.search).get('watch');
  if (hfWatch && /^[1-9][0-9]{0,6}$/.test(hfWatch)) Module['arguments'].push('--watch-rank', hfWatch);
  Module['preRun'] = Module['preRun'] || [];
  Module['preRun'].push(function () {
    hfAudioAtFirstTouch();
    FS.mkdir(hfDataRoot);
    FS.mount(IDBFS, {}, hfDataRoot);
    addRunDependency('holdfast-storage');
    FS.syncfs(true, function (err) {
      if (err) console.error('storage: cannot read the saved values: ' + err);
      removeRunDependency('holdfast-storage');
    });
    // Asks the browser not to evict the saved values under storage pressure.
    if (navigator.storage && navigator.storage.persist) navigator.storage.persist().catch(function () {});
  });

  // Browsers play no sound before a touch, and making a page's first audio
  // context holds its thread 50-65 ms (the audio output opened; headless
  // here, more on a phone): until the first touch SDL gets a stand-in, a
  // context at a fixed rate whose one output node, SDL's, is made on the real
  // context, made at that rate, then. The context is resumed at each touch,
  // key or click until it runs (a touchstart alone does not let a page start
  // sound in every browser). With threads SDL's audio still runs here, on the
  // page's thread (its calls are sent here from the game's worker).
  function hfAudioAtFirstTouch() {
    var Context = window.AudioContext || window.webkitAudioContext;
    if (!Context || (Module['SDL2'] && Module['SDL2'].audioContext)) return;
    var rate = 44100;
    var asked = null; // SDL's output node, as SDL made it on the stand-in
    var standIn = {
      sampleRate: rate,
      state: 'suspended',
      destination: {},
      createScriptProcessor: function (size, inputs, outputs) {
        asked = {size: size, inputs: inputs, outputs: outputs, onaudioprocess: null,
          connect: function () {}, disconnect: function () {}};
        return asked;
      },
      resume: function () { return Promise.resolve(); },
      suspend: function () { return Promise.resolve(); },
      close: function () { return Promise.resolve(); },
    };
    Module['SDL2'] = Module['SDL2'] || {};
    Module['SDL2'].audioContext = standIn;
    var events = ['touchstart', 'touchend', 'mousedown', 'keydown', 'click'];
    function make() {
      var SDL2 = Module['SDL2'];
      var ctx = SDL2.audioContext;
      if (ctx === standIn) {
        try { ctx = new Context({sampleRate: rate}); } catch (e) { return done(); } // (silent)
        SDL2.audioContext = ctx;
        if (asked && SDL2.audio && SDL2.audio.scriptProcessorNode === asked) {
          var node = ctx.createScriptProcessor(asked.size, asked.inputs, asked.outputs);
          var from = asked; // (the handler SDL has on it when the node runs)
          node.onaudioprocess = function (e) { if (from.onaudioprocess) from.onaudioprocess(e); };
          node.connect(ctx.destination);
          SDL2.audio.scriptProcessorNode = node;
        }
      }
      if (document.hidden) return;
      ctx.resume().then(function () { if (ctx.state === 'running') done(); }).catch(function () {});
    }
    function done() {
      events.forEach(function (e) { document.removeEventListener(e, make, true); });
    }
    events.forEach(function (e) { document.addEventListener(e, make, true); });
  }

  // One copy to IndexedDB at a time; a save during a copy gets one more after it.
  var hfStorage = {running: false, again: false, copies: 0, failures: 0};
  Module['holdfastStorage'] = hfStorage;
  Module['holdfastPersist'] = function () {
    if (hfStorage.running) {
      hfStorage.again = true;
      return;
    }
    hfStorage.running = true;
    FS.syncfs(false, function (err) {
      hfStorage.running = false;
      if (err) {
        hfStorage.failures++;
        console.error('storage: cannot copy the saved values to IndexedDB: ' + err);
      } else {
        hfStorage.copies++;
      }
      if (hfStorage.again) {
        hfStorage.again = false;
        Module['holdfastPersist']();
      }
    });
  };

  // The resources after the first frame (cmake/WebPage.cmake): the rest at scale
  // 1 first, which input waits for, then the art at the scale the canvas draws
  // (2 or 3; 1 needs none). Each package is fetched whole (its progress shown
  // while input waits), then its loader made by Emscripten's file packager runs
  // on the fetched bytes and writes the files; the game is told, and reads
  // its pictures again. A package that fails is tried again after a while.
  // Module.hfLoad (written into the page by scripts/build-web) has each
  // package's size and the first screen's files that it replaces.
  var hfStream = {queue: [], busy: false, wanted: 0, fetched: {}, progress: {}};
  Module['hfStream'] = hfStream;
  function hfPackage(name) {
    var list = (Module['hfLoad'] && Module['hfLoad'].packages) || [];
    for (var i = 0; i < list.length; i++) if (list[i].name === name) return list[i];
    return {name: name, bytes: 0, replaces: []};
  }
  // Counts what arrives (index.html).
  var hfFetchCounted = Module['hfFetchCounted'];
  function hfNext() {
    if (hfStream.busy || !hfStream.queue.length) return;
    var name = hfStream.queue[0], info = hfPackage(name);
    hfStream.busy = true;
    Promise.all([
      hfFetchCounted(name + '.data', info.bytes, function (got, total) {
        hfStream.progress[name] = total ? Math.min(1, got / total) : 0;
        if (Module['hfOnStreamProgress']) Module['hfOnStreamProgress'](name, hfStream.progress[name]);
      }),
      fetch(name + '.js').then(function (r) { if (!r.ok) throw new Error(name + '.js: ' + r.status); return r.text(); }),
    ]).then(function (got) {
      (info.replaces || []).forEach(function (path) {
        try { FS.unlink(path); } catch (e) {}
      });
      var previous = Module['getPreloadedPackage'];
      Module['getPreloadedPackage'] = function (remote) { return remote.endsWith(name + '.data') ? got[0] : null; };
      var script = document.createElement('script');
      script.textContent = got[1];
      document.head.appendChild(script); // runs now: the files are written
      script.remove();
      Module['getPreloadedPackage'] = previous;
      hfStream.queue.shift();
      hfStream.fetched[name] = true;
      if (Module['hfKeep']) {
        Module['hfKeep'][name + '.data'] = got[0];
        Module['hfKeep'][name + '.js'] = got[1];
      }
      hfStream.busy = false;
      Module['_hf_web_resources_arrived'](name === 'holdfast-rest' ? 1 : 0);
      if (Module['hfOnStreamed']) Module['hfOnStreamed'](name);
      hfNext();
    }).catch(function (e) {
      console.error('resources: ' + e.message + '; trying again');
      hfStream.busy = false;
      setTimeout(hfNext, 3000);
    });
  }
  function hfWant(name) {
    if (hfStream.fetched[name] || hfStream.queue.indexOf(name) >= 0) return;
    hfStream.queue.push(name);
    hfNext();
  }
  Module['hfStartStreaming'] = function () { hfWant('holdfast-rest'); if (hfStream.wanted > 1) hfWant('holdfast-art' + hfStream.wanted); };
  Module['hfWantArtScale'] = function (k) {
    hfStream.wanted = Math.min(k, 3);
    if (hfStream.fetched['holdfast-rest'] || hfStream.queue.length) {
      if (hfStream.wanted > 1) hfWant('holdfast-art' + hfStream.wanted);
    }
  };

  // No sound while the page is out of view (the game pauses nothing itself:
  // browsers keep a hidden page's audio running).
  document.addEventListener('visibilitychange', function () {
    var ctx = Module['SDL2'] && Module['SDL2'].audioContext;
    if (!ctx) return;
    if (document.hidden) ctx.suspend().catch(function () {});
    else ctx.resume().catch(function () {});
  });
} // (not in a worker)
