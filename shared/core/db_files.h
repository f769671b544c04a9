#pragma once
// The file layer under every connection of the program (an SQLite VFS over
// the operating system's): it opens only regular files, and writes the
// write-ahead log a commit at a time. Internal to the connection wrapper.

namespace velka::db::detail {

// The name of the layer, registered on the first call (not the default
// one); nullptr when SQLite refused it.
const char* database_vfs();

}  // namespace velka::db::detail
