// Date and time as the windows show them.
#pragma once

#include "base/DateTime.h"

#include <QString>

// "dd.mm.yyyy hh:nn:ss"
QString DateTimeText(TDateTime aValue);
// A time of day or a time span below one day: "hh:nn:ss"
QString TimeText(TDateTime aValue);
