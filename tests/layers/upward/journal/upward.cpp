// A journal file that reaches for the terminal host, which the journal does
// not link: the layering check must refuse it as the build does. (Its own
// headers, and those of the layers it links, are found.)
#include "journal/files.h"
#include "host/headless.h"
#include "host/terminal.h"
