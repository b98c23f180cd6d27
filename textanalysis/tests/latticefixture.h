// Test fixture: a morphological lattice over a lexicon packed from a few
// hand-written words, built one piece of Shift-JIS text at a time.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "textanalysis/gen/lexdata.h"
#include "textanalysis/morphlattice.h"
#include "textfixture.h"

namespace dic::test {

class LatticeFixture : public ::testing::Test {
protected:
    // Packs the words and points the lookups and the ending search at them;
    // endings_ is read from here on, so fill it in first.
    void useLexicon(const lex::LexiconSource& source) {
        lexicon_ = FixtureTables::pack(source);
        lookups_.setTables(lexicon_->tables);
        endingSearch_.setTables(endings_, lexicon_->tables);
    }

    // Cuts the text's first piece and builds its lattice.
    void build(const char* utf8) {
        text_ = sjis(utf8);
        sentence_.setText(reinterpret_cast<const uint8_t*>(text_.data()), text_.size());
        ASSERT_GE(sentence_.cutNextPiece(), 0);
        lattice_.setStartMark(0, kMarkPassStart);
        ASSERT_EQ(lattice_.build(), 0);
    }

    std::unique_ptr<FixtureTables> lexicon_;
    EndingTables endings_;
    UnitTable units_;
    std::string text_;
    SentenceBuffer sentence_;
    OverflowReadings overflow_;
    LexiconTables none_;
    LatticeBuilder lookups_{sentence_, overflow_, none_};
    EndingSearch endingSearch_{sentence_, endings_, none_};
    MorphLattice lattice_{sentence_, lookups_, endingSearch_, overflow_, units_};
};

}  // namespace dic::test
