#pragma once

// The item list is shared by the collect actions and the export, so it lives
// with the sources; collect code keeps reaching it under its old name.
#include "sources/ItemList.h"
