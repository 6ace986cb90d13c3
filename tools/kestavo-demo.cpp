// kestavo-demo.cpp - the sample form of the field editors on the terminal.
#include "demo/demo.h"
#include "host/terminal.h"

int main() { host::run_on_terminal(demo::main, "kestavo-demo"); }
