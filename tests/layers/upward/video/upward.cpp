// upward.cpp - a file of the Video layer that includes the weighing
// program's header: the layering check must refuse it.
#include "pc/pc.h"
#include "video/video.h"

#include "app/app.h"
