// What the document layer's own files share.
#pragma once

#include "doc/doc.h"

// Releases the document's PDF scanner, if any.
void doc_pdf_close(Doc* doc);
// Opens a PDF scanner on the document's file and takes its page count.
void doc_pdf_open(Doc* doc);
