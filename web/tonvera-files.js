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
  var hook = function(name, value) { if (Module[name]) Module[name](value); };

  // Every change to the files is written to IndexedDB as soon as the program lets the browser
  // run, so leaving the page never loses a saved melody. A file's fsync (the save makes one)
  // waits until the folder is in IndexedDB, and fails when IndexedDB refuses it.
  // Nothing is written back until the folder has been read (syncing stays true until then).
  var syncing = true, again = false, scheduled = false, waiting = [];
  function sync(done) {
    if (done) waiting.push(done);
    if (syncing) { again = true; return; }
    syncing = true;
    FS.syncfs(false, function(error) {
      syncing = false;
      if (again) { again = false; sync(); return; }
      var calls = waiting; waiting = [];
      if (error && calls.length === 0) {
        console.warn('tonvera: the folder could not be saved to IndexedDB', error);
        hook('tonveraStoreFailed', error);
      }
      hook('tonveraFilesChanged', error);
      calls.forEach(function(call) { call(error); });
    });
  }
  function changed() {
    if (scheduled) return;
    scheduled = true;
    setTimeout(function() { scheduled = false; sync(); }, 0);
  }

  // Only the folder is kept: once the program runs, a name that leads out of it (a "../" or a
  // "/" in a typed file name) cannot be written, as on a disk without the right to.
  var guarded = false;
  function outside(path) {
    if (!guarded || typeof path !== 'string') return false;
    var full = PATH_FS.resolve(path);
    return full !== folder && full.indexOf(folder + '/') !== 0 && full.indexOf('/dev/') !== 0;
  }
  var EACCES = 2;  // the web C library's number (WASI's)
  function refuse() { throw new FS.ErrnoError(EACCES); }
  var open = FS.open;
  FS.open = function(path, flags) {
    var bits = typeof flags === 'string' ? FS.modeStringToFlags(flags) : flags;
    var writes = (bits & 3) !== 0 || (bits & 64) !== 0;  // O_WRONLY, O_RDWR, O_CREAT
    if (writes && outside(path)) refuse();
    return open.apply(FS, arguments);
  };
  // Each changing call, with the places of its arguments that name a file it changes.
  var changing = { write: [], rename: [0, 1], unlink: [0], rmdir: [0], mkdir: [0], truncate: [0],
                   ftruncate: [], symlink: [1] };
  Object.keys(changing).forEach(function(name) {
    var call = FS[name];
    FS[name] = function() {
      var args = arguments;
      if (changing[name].some(function(i) { return outside(args[i]); })) refuse();
      var result = call.apply(FS, args);
      changed();
      return result;
    };
  });
  Module['onRuntimeInitialized'] = (function(before) {
    return function() {
      guarded = true;
      if (before) before();
    };
  })(Module['onRuntimeInitialized']);

  function names() {
    return FS.readdir(folder).filter(function(n) { return n !== '.' && n !== '..'; });
  }
  Module['tonveraFiles'] = {
    folder: folder,
    sync: sync,
    // Whether a change has still to reach IndexedDB.
    pending: function() { return syncing || scheduled || again; },
    names: names,
    // The files, not the folders, with their sizes in bytes, by name.
    list: function() {
      return names().sort().map(function(n) {
        return { name: n, stat: FS.stat(folder + '/' + n) };
      }).filter(function(e) { return FS.isFile(e.stat.mode); }).map(function(e) {
        return { name: e.name, size: e.stat.size };
      });
    },
    read: function(name) { return FS.readFile(folder + '/' + name); },
    write: function(name, bytes) { FS.writeFile(folder + '/' + name, bytes); },
    remove: function(name) { FS.unlink(folder + '/' + name); },
  };

  addRunDependency('tonvera-folder');
  FS.syncfs(true, function(error) {
    if (error) {
      console.warn('tonvera: the folder could not be read from IndexedDB', error);
      hook('tonveraStoreFailed', error);
    }
    syncing = false;
    if (again) { again = false; sync(); }
    removeRunDependency('tonvera-folder');
  });

  var environment = Module['tonveraEnvironment'] || {};
  Object.keys(environment).forEach(function(key) { ENV[key] = environment[key]; });

  // The glyphs, packed by web/pack_font.py, back into the .hex text the program reads.
  function unpackFont(bytes) {
    var data = new Uint8Array(bytes);
    var count = data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24;
    var at = 4, point = -1, points = [], wide = [];
    for (var i = 0; i < count; i++) {
      var n = 0, shift = 0, byte;
      do { byte = data[at++]; n += (byte & 0x7F) * Math.pow(2, shift); shift += 7; } while (byte & 0x80);
      point += Math.floor(n / 2) + 1;
      points.push(point);
      wide.push(n % 2 === 1);
    }
    var hex = [];
    for (var b = 0; b < 256; b++) hex.push((b < 16 ? '0' : '') + b.toString(16).toUpperCase());
    var lines = [];
    for (var g = 0; g < count; g++) {
      var line = points[g].toString(16).toUpperCase().padStart(4, '0') + ':';
      if (wide[g]) {
        for (var row = 0; row < 16; row++) line += hex[data[at + row]] + hex[data[at + 16 + row]];
        at += 32;
      } else {
        for (var r = 0; r < 16; r++) line += hex[data[at + r]];
        at += 16;
      }
      lines.push(line);
    }
    return lines.join('\n') + '\n';
  }
  addRunDependency('tonvera-font');
  // The glyphs come gzipped from any static server; one that sent them with a Content-Encoding
  // has had the browser unpack them already.
  fetch(Module['tonveraFont'] || 'font.bin.gz')
      .then(function(r) { if (!r.ok) throw new Error(r.status + ' ' + r.statusText); return r.arrayBuffer(); })
      .then(function(bytes) {
        var head = new Uint8Array(bytes, 0, 2);
        if (head[0] !== 0x1f || head[1] !== 0x8b) return bytes;
        var unpacked = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
        return new Response(unpacked).arrayBuffer();
      })
      .then(function(bytes) {
        FS.writeFile('/font.hex', unpackFont(bytes));
        ENV['TONVERA_FONT'] = '/font.hex';
      })
      .catch(function(error) {
        console.warn('tonvera: no glyph file', error);
        hook('tonveraFontFailed', error);
      })
      .finally(function() { removeRunDependency('tonvera-font'); });
});
