#pragma once
// Support for the phone manager shell's tests: the shared Qt test main (../QtTestMain.h) in its QApplication
// form, under the name these tests use.

#include "QtTestMain.h"

namespace shelltest = pmtest;
