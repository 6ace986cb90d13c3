// demo.h - the sample form of the field editors (kestavo-demo): one field
// of each kind, edited in turn, with the last result on a status line and
// a help line on F1.
#pragma once

namespace demo {

// Set up the screen and run the form; it has no exit of its own and never
// returns. The machine must be powered on.
[[noreturn]] void main();

} // namespace demo
