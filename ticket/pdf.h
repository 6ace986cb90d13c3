// pdf.h - a ticket's pages as one PDF, one page each (cairo), in DejaVu
// Sans Mono, regular and bold, named exactly: a name cairo does not find
// would fall back silently to another font and the columns would go.
//
// 80 mm paper: pages 80 mm wide and as long as the copy, 4 mm margins.
// A4 and letter: the paper's pages, 20 mm margins. The font's size makes
// the line's columns fill the width between the margins; a big line is
// set at twice the size.
#pragma once

#include "ticket/layout.h"
#include "site/site.h"

#include <string>
#include <vector>

namespace ticket::pdf {

// The rows of lines a page of fixed-size `paper` (A4, letter) holds.
int rows_on(site::Paper paper);

// The PDF's bytes in `out`. False with `why` when cairo failed.
bool render(const std::vector<std::vector<Line>> &copies, site::Paper paper, std::string &out, std::string *why);

} // namespace ticket::pdf
