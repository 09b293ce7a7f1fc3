// How the upload operations report an error they caught: stack trace and text to the error log,
// the text to the host library's log.
#pragma once

#include <exception>

void ReportApiError(const std::exception& aError);
