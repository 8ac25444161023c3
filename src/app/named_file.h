// Files that a document names inside itself (the plate files of a multi-file DCS 2.0 set): a
// name from a file is hostile, so it is looked up only beside the document that names it,
// never outside that directory, and only a regular file is opened.
#pragma once

#include <string>

#include "app/gfile.h"

struct Tallix;

enum class NamedFile { found, missing, refused };

// Looks name up relative to the directory of the document docname (as the user gave it), and,
// for a set written by an older run that named its plates with the writer's own leading
// directory (such as "back/out.eps.Cyan" inside "back/out.eps"), once more with the leading
// directories removed when they are the document directory's own last components. Refuses,
// with a message naming the file, an absolute name, a name with a ".." component, a file that
// is not a regular file (a FIFO or device is never opened for reading) and a name whose real
// path leaves the document's directory. On found, *file is open for reading and *path (when
// given) is the name it was opened by.
NamedFile named_file_open(Tallix* app, const char* docname, const char* name, GFilePtr* file,
                          std::string* path);
