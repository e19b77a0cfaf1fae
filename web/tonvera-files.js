// SPDX-License-Identifier: GPL-2.0-or-later
// Runs inside the program's module before main: the working folder in IndexedDB, the glyph file,
// and the environment the page asks for.
Module['preRun'] = (Module['preRun'] || []).concat(function() {
  var folder = '/melodies';
  FS.mkdir(folder);
  FS.mount(IDBFS, {}, folder);
  FS.chdir(folder);
  // Files as a desktop makes them (0644); Emscripten's umask starts at 0777, files of mode 0.
  Module['_umask'](0o022);

  // Every change to the files is written to IndexedDB as soon as the program lets the browser
  // run, so leaving the page never loses a saved melody.
  // Nothing is written back until the folder has been read (syncing stays true until then).
  var syncing = true, again = false, scheduled = false, waiting = [];
  function sync(done) {
    if (done) waiting.push(done);
    if (syncing) { again = true; return; }
    syncing = true;
    FS.syncfs(false, function(error) {
      syncing = false;
      if (error) console.error('tonvera: the folder could not be saved to IndexedDB', error);
      if (again) { again = false; sync(); return; }
      var calls = waiting; waiting = [];
      calls.forEach(function(call) { call(error); });
    });
  }
  function changed() {
    if (scheduled) return;
    scheduled = true;
    setTimeout(function() { scheduled = false; sync(); }, 0);
  }
  ['write', 'rename', 'unlink', 'rmdir', 'mkdir', 'truncate', 'ftruncate', 'symlink'].forEach(
      function(name) {
        var call = FS[name];
        FS[name] = function() {
          var result = call.apply(FS, arguments);
          changed();
          return result;
        };
      });

  Module['tonveraFiles'] = {
    folder: folder,
    sync: sync,
    // Whether a change has still to reach IndexedDB.
    pending: function() { return syncing || scheduled || again; },
    names: function() { return FS.readdir(folder).filter(function(n) { return n !== '.' && n !== '..'; }); },
    read: function(name) { return FS.readFile(folder + '/' + name); },
    write: function(name, bytes) { FS.writeFile(folder + '/' + name, bytes); },
  };

  addRunDependency('tonvera-folder');
  FS.syncfs(true, function(error) {
    if (error) console.error('tonvera: the folder could not be read from IndexedDB', error);
    syncing = false;
    if (again) { again = false; sync(); }
    removeRunDependency('tonvera-folder');
  });

  var environment = Module['tonveraEnvironment'] || {};
  Object.keys(environment).forEach(function(key) { ENV[key] = environment[key]; });
  addRunDependency('tonvera-font');
  // The glyphs come gzipped from any static server; one that sent them with a Content-Encoding
  // has had the browser unpack them already.
  fetch('font.hex.gz')
      .then(function(r) { if (!r.ok) throw new Error(r.status + ' ' + r.statusText); return r.arrayBuffer(); })
      .then(function(bytes) {
        var head = new Uint8Array(bytes, 0, 2);
        if (head[0] !== 0x1f || head[1] !== 0x8b) return bytes;
        var unpacked = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
        return new Response(unpacked).arrayBuffer();
      })
      .then(function(bytes) {
        FS.writeFile('/font.hex', new Uint8Array(bytes));
        ENV['TONVERA_FONT'] = '/font.hex';
      })
      .catch(function(error) { console.error('tonvera: no glyph file', error); })
      .finally(function() { removeRunDependency('tonvera-font'); });
});
