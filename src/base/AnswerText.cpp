/*
 * Builds an answer as a list of shared, non-empty pieces and keeps their total size, so that
 * Joined can reserve its memory once.
 */
#include "base/AnswerText.h"

void TAnswerText::Append(std::string aText) {
    if (aText.empty()) return;
    Append(std::make_shared<const std::string>(std::move(aText)));
}

void TAnswerText::Append(TPiece aPiece) {
    if (!aPiece || aPiece->empty()) return;
    FSize += aPiece->size();
    FPieces.push_back(std::move(aPiece));
}

std::string TAnswerText::Joined() const {
    std::string text;
    text.reserve(FSize);
    for (const TPiece& piece : FPieces) text += *piece;
    return text;
}
