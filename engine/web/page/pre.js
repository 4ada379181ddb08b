// Runs before the game's main. The saved values live in a folder on IDBFS:
// read back from IndexedDB before main starts (so before the first frame),
// and copied back after every save (engine/web/WebStorage.cpp asks for it).
// The game talks to the service that served this page.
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
