// Secrets never reach a log: one masking function serves every log.
#pragma once

#include <string>

constexpr const char* SecretMask = "*****";

// Replaces the values of the secret members ("password", "pin", "api_app_key", tokens) in JSON
// text and in URL or form parameters, and every registered secret value wherever it stands.
std::string MaskSecrets(const std::string& aText);

// Registers a value that must never be logged (an application key, an access token, a password).
// Values shorter than four characters are not registered: masking them would garble the logs.
void RegisterSecret(const std::string& aValue);
