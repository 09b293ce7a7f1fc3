// An answer's bytes as they go to the terminal (Windows-1250), in pieces. The long catalogue lists
// are pieces shared by every answer that carries them (CatalogueTexts.h): an answer waiting in a
// connection's send buffer holds a reference to the list, not a copy of it.
#pragma once

#include <memory>
#include <string>
#include <vector>

class TAnswerText {
public:
    using TPiece = std::shared_ptr<const std::string>;

    TAnswerText() = default;
    explicit TAnswerText(std::string aText) { Append(std::move(aText)); }

    // A piece of this answer's own.
    void Append(std::string aText);
    // A piece shared with other answers.
    void Append(TPiece aPiece);

    const std::vector<TPiece>& Pieces() const { return FPieces; }
    size_t Size() const { return FSize; }
    bool Empty() const { return FSize == 0; }
    // The whole text in one string (a copy).
    std::string Joined() const;

private:
    std::vector<TPiece> FPieces;
    size_t FSize = 0;
};
