/*
 * Builds display texts from TDateTime values; TimeText shows negative spans as zero.
 */
#include "ui/DisplayTexts.h"

QString DateTimeText(TDateTime aValue) {
    return QString::fromStdString(ShortDateStr(aValue) + " " + TimeToISOStr(aValue));
}

QString TimeText(TDateTime aValue) {
    return QString::fromStdString(TimeToISOStr(aValue < 0 ? 0 : aValue));
}
