#pragma once
// An SQLite VFS over the default one that writes a transaction's WAL frames in
// one write at its commit instead of two writes a page (SQLite writes each
// frame's 24-byte header and its page separately): a post's commit made about
// fourteen small writes into the page cache, now one.
//
// Frames are held in memory only until the write of the commit frame's page,
// which writes them all before SQLite goes on to publish the commit to other
// connections, and returns that write's error to the commit. They are written
// at once as well before anything reads, syncs, sizes or truncates the WAL,
// and before they would pass 64 KiB. Every other file is passed through.
//
// For the one connection that writes (a connection's files are used by one
// thread at a time).
namespace hf::server {

// The VFS's name for sqlite3_open_v2, registered on first use (not as the
// default).
const char* walWriteVfsName();

} // namespace hf::server
