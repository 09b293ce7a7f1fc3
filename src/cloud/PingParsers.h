// Parsers of the ping and login answers.
#pragma once

#include "cloud/CloudAnswerParser.h"
#include "cloud/ResponseParser.h"

#include <memory>
#include <string>

class TDataRestaurant;

class TProcessorCheckPing : public TCloudAnswerParser {
public:
    explicit TProcessorCheckPing(std::string aContent) : TCloudAnswerParser(std::move(aContent)) {}
    // Throws for a text that is not a JSON object; an empty text is a time-out.
    bool Execute() override;

    bool Status = false;
    std::string ErrorMessage;
    std::string ErrorCode;
    TDateTime ServerDateTime = 0;
};

class TProcessorCheckToken : public TCloudAnswerParser {
public:
    explicit TProcessorCheckToken(std::string aContent);
    ~TProcessorCheckToken() override;
    // Throws for a text that is not a JSON object, one without "status", and a missing required member.
    // A restaurant in the answer switches the local database to its hash.
    bool Execute() override;

    TDataRestaurant& GetRestaurant();

    bool Status = false;
    std::string ErrorMessage;
    std::string ErrorCode;
    TNewToken NewToken;
    TDateTime ServerDateTime = 0;

private:
    void ReadRestaurant(const TJson& aRestaurant);
    std::unique_ptr<TDataRestaurant> fRestaurant;
};
