// Base of the cloud answer parsers: each is made with the answer body and reads it in Execute.
#pragma once

#include <string>

class TCloudAnswerParser {
public:
    explicit TCloudAnswerParser(std::string aContent) : Content(std::move(aContent)) {}
    virtual ~TCloudAnswerParser() = default;

    virtual bool Execute() = 0;

    std::string Content;  // the answer body, UTF-8
};
