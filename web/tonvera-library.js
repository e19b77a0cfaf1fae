// SPDX-License-Identifier: GPL-2.0-or-later
// The program's fsync in the page: a file in the folder is on disk when the folder has reached
// IndexedDB (through the page's one queue of writes, web/tonvera-files.js); a write that
// IndexedDB refuses fails the fsync, with ENOSPC when it is out of room and EIO otherwise.
mergeInto(LibraryManager.library, {
  fd_sync__deps: ['$FS', '$Asyncify'],
  fd_sync__sig: 'ii',
  fd_sync: function(fd) {
    var stream = FS.getStream(fd);
    if (!stream) return {{{ cDefine('EBADF') }}};
    return Asyncify.handleSleep(function(wakeUp) {
      if (!stream.node.mount.type.syncfs) {
        wakeUp(0);
        return;
      }
      Module['tonveraFiles'].sync(function(error) {
        if (!error) wakeUp(0);
        else if (error.name === 'QuotaExceededError') wakeUp({{{ cDefine('ENOSPC') }}});
        else wakeUp({{{ cDefine('EIO') }}});
      });
    });
  },
});
