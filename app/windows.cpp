// windows.cpp - the program's nine pop-up windows and the lines they share.
#include "app/app.h"
#include "app/box.h"

namespace app {

namespace {

using box::bottom_left;
using box::bottom_right;
using box::top_left;
using box::top_right;

// 29 columns: the title window, and the two prompts drawn on its frame.
constexpr auto wide_top = box::rule<29>(top_left, top_right);
constexpr auto wide_bottom = box::rule<29>(bottom_left, bottom_right);
constexpr auto title_name = box::centred<29>("Kestavo");
constexpr auto title_blank = box::centred<29>("");
constexpr auto title_version = box::centred<29>("Version 1.1");
// The 25 characters leave one blank on each side of the 27 inner columns. A text over 27 would
// wrap the unsigned subtraction in centred and fail to compile.
constexpr auto add_question = box::centred<29>("ADD TO SCALE WEIGHT (Y|N)");
constexpr auto continue_prompt = box::centred<29>("PRESS ANY KEY TO CONTINUE");

// 20 columns: the rate and head prompts share their field and bottom lines.
constexpr char rate_top[] = "\xC9\xCD SHRINKAGE RATE \xCD\xBB";
constexpr char head_top[] = "\xC9\xCD NUMBER OF HEAD \xCD\xBB";
// Must match the tops in width: showwindow saves only as many columns as the first line has, so a
// longer line would leave cells behind on closing.
constexpr auto field20 = box::centred<20>("");
constexpr auto bottom20 = box::rule<20>(bottom_left, bottom_right);

constexpr char scale_top[] = "\xC9\xCD SCALE WEIGHT \xCD\xBB";
constexpr auto field18 = box::centred<18>("");
constexpr auto bottom18 = box::rule<18>(bottom_left, bottom_right);

constexpr char calves_top[] = "\xC9\xCD NUMBER OF CALVES \xCD\xBB";
constexpr auto field22 = box::centred<22>("");
constexpr auto bottom22 = box::rule<22>(bottom_left, bottom_right);

// The blank after \xCD ends the hex escape; without it the C and A of CALF would be read as
// further hex digits.
constexpr char calf_top[] = "\xC9\xCD CALF WEIGHT \xCD\xBB";
constexpr auto field17 = box::centred<17>("");
constexpr auto bottom17 = box::rule<17>(bottom_left, bottom_right);

constexpr auto shrink_top = box::rule<24>(top_left, top_right);
constexpr auto shrink_question = box::centred<24>("TAKE SHRINKAGE (Y|N)");
constexpr auto shrink_bottom = box::rule<24>(bottom_left, bottom_right);

// Every line of a window is as long as its first.
static_assert(sizeof rate_top == 21 && sizeof head_top == 21 && sizeof scale_top == 19 &&
              sizeof calves_top == 23 && sizeof calf_top == 18);

} // namespace

// Only the lines and the height are set here; showwindow fills in position, width and buffer at
// each opening. The height must equal the number of lines given, since the remaining pointers are
// null, and reset_state does not restore it. A new window also has to join the list in
// reset_state.
WINDOW titlewindow = {{wide_top.s, title_name.s, title_blank.s, title_version.s, wide_bottom.s}, nullptr, 0, 0, 0, 5};
WINDOW ratewindow = {{rate_top, field20.s, bottom20.s}, nullptr, 0, 0, 0, 3};
WINDOW headwindow = {{head_top, field20.s, bottom20.s}, nullptr, 0, 0, 0, 3};
WINDOW scalewindow = {{scale_top, field18.s, bottom18.s}, nullptr, 0, 0, 0, 3};
// The shared 29-column frame takes 29 * 3 * 2 = 174 bytes of save buffer. Opened at column 6, it
// ends at column 34, inside the left box.
WINDOW addwindow = {{wide_top.s, add_question.s, wide_bottom.s}, nullptr, 0, 0, 0, 3};
WINDOW calveswindow = {{calves_top, field22.s, bottom22.s}, nullptr, 0, 0, 0, 3};
WINDOW calfwindow = {{calf_top, field17.s, bottom17.s}, nullptr, 0, 0, 0, 3};
WINDOW shrinkwindow = {{shrink_top.s, shrink_question.s, shrink_bottom.s}, nullptr, 0, 0, 0, 3};
WINDOW continuewindow = {{wide_top.s, continue_prompt.s, wide_bottom.s}, nullptr, 0, 0, 0, 3};

} // namespace app
