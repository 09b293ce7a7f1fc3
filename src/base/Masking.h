// Secrets never reach a log: one masking function serves every log.
#pragma once

#include <cstddef>
#include <string>

constexpr const char* SecretMask = "*****";

// Replaces the values of the secret members ("password", "pin", "api_app_key", tokens) in JSON
// text and in URL or form parameters, and every registered secret value wherever it stands.
std::string MaskSecrets(const std::string& aText);

// Registers the value a secret slot now holds: a device's current access token, a stored
// terminal's application key, a certificate password, the key of a cloud call in flight. The value
// the slot held before is no longer masked; an empty value empties the slot. So only secrets still
// in use stay registered. Values shorter than MinSecretLength characters are not registered (their
// member names still mask them): they would blank unrelated text. A registered value is masked only
// where it stands whole, not as part of a longer word or number.
constexpr size_t MinSecretLength = 8;
void RegisterSecret(const std::string& aSlot, const std::string& aValue);
// How many values are registered.
size_t RegisteredSecretCount();
// The length in bytes of the longest registered value; 0 when none is.
size_t LongestRegisteredSecret();
