// One word, or one entry of the user's study list: phonetics, mirror URLs of
// its pronunciation audio, the name its audio is cached under, definitions
// and the sense being learnt. On study-list endpoints `objectId` is the
// learning id; `vocabulary_id` ("object_id") is always the dictionary word.
//
// A definition item is an object with "pos" and "defn"; English texts may
// hold HTML entities and "<vocab>" ... "</vocab>" around the headword.
//
// The derived texts (definitions, phonetics, headword ranges, styled items)
// are pure functions of the record; styled texts name theme colour roles
// (kVocab*Color) and take tablet sizes on an iPad. Ranges are UTF-16 units of
// the text that is displayed (tags removed, character references decoded).
//
// Thread safety: plain data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lum/model/lm_model.h"
#include "lum/text/styled_text.h"

namespace lum {

inline constexpr const char* kVocabLightColor = "lumioFontColorLight";
inline constexpr const char* kVocabTitleColor = "lumioFontColorTitle";
inline constexpr const char* kVocabSummaryColor = "lumioFontColorSummary";
inline constexpr const char* kVocabGreenColor = "lumioGreen";
inline constexpr const char* kVocabHighlightColor = "lumioFontColorHighlight";
inline constexpr const char* kVocabEnglishFontName = "HelveticaNeue";

struct LMVocabulary : LMModel<LMVocabulary> {
  std::optional<int64_t> learning_id;
  std::optional<int64_t> vocabulary_id;  // "object_id"
  Json pronunciations;                   // {"uk": "...", "us": "..."}
  Json audio_addresses;                  // {"uk": [urls], "us": [urls]}
  std::optional<std::string> audio_name;
  std::optional<int64_t> num_sense;
  std::optional<std::string> content;  // the headword
  std::optional<int64_t> sense_id;     // zero-based, the sense being learnt
  Json definitions;                    // {"cn": [items], "en": [items]}
  std::optional<std::string> content_type;
  Json en_definition;  // one item, used when "definitions" is absent
  Json cn_definition;
  bool isShowDefinition = false;  // view state, not mapped

  // Same record: both ids present and equal.
  bool operator==(const LMVocabulary& other) const {
    return objectId.has_value() && other.objectId.has_value() && *objectId == *other.objectId;
  }

  // The record came from the study-list endpoints: id, learning id and word
  // id all present, and the id is the learning id.
  bool fromLearningAPI() const {
    return objectId.has_value() && learning_id.has_value() && vocabulary_id.has_value() &&
           *objectId == *learning_id;
  }

  // The "uk" transcription when the user's audio setting is 2, else "us";
  // "" when missing.
  std::string pronunciation() const;
  std::string getPronunciation() const { return pronunciation(); }
  std::string getPronunciation(int64_t audioSetting) const;

  // "pos defn" of one definition item, trimmed of spaces; "" for anything
  // that is not an object.
  static std::string formattedDefinition(const Json& item);

  std::string getCnDefinition() const;
  std::string getCnDefinitionWithLimitCount(int64_t limit) const;
  std::string getCurrentCnDefinition() const;
  std::string getCurrentEnDefinition() const;
  // The current English definition as displayed: tags removed, character
  // references decoded.
  std::string getCurrentEnFormattedDefinition() const;
  // Tagged and untagged occurrences of the headword in
  // getCurrentEnFormattedDefinition(); nothing when there are none.
  std::optional<std::vector<TextRange>> getActualVocabHighlightRanges() const;
  StyledText getCurrentEnAttributedDefinition() const;
  std::vector<StyledText> getAllCnDefinitions() const;
  std::vector<StyledText> getAllEnDefinitions() const;
  std::vector<StyledText> getAllEnAndCnDefinitions() const;
  StyledText getFormattedCnDefinitions() const;
  StyledText getFormattedEnDefinitions() const;

  static KeyMap keyMap() {
    return {"LMVocabulary",
            {
                identifier<&LMVocabulary::learning_id>("learning_id"),
                identifier<&LMVocabulary::vocabulary_id>("object_id"),
                field<&LMVocabulary::pronunciations>("pronunciations"),
                field<&LMVocabulary::audio_addresses>("audio_addresses"),
                field<&LMVocabulary::audio_name>("audio_name"),
                field<&LMVocabulary::num_sense>("num_sense"),
                field<&LMVocabulary::content>("content"),
                field<&LMVocabulary::sense_id>("sense_id"),
                field<&LMVocabulary::definitions>("definitions"),
                field<&LMVocabulary::content_type>("content_type"),
                field<&LMVocabulary::en_definition>("en_definition"),
                field<&LMVocabulary::cn_definition>("cn_definition"),
            }};
  }
};

// One example sentence. `annotation` holds HTML entities and "<vocab>" ...
// "</vocab>" around the word form used; read it through trimmedAnnotation().
struct LMExample : LMModel<LMExample> {
  std::optional<std::string> annotation;
  std::optional<std::string> translation;  // Chinese
  std::optional<std::string> audio_name;
  Json audio_addresses;  // as for words

  // The annotation without leading and trailing white space and newlines.
  std::optional<std::string> trimmedAnnotation() const;

  // The sentence as displayed: tags removed, character references decoded.
  std::string actualExample() const;
  // The tagged word forms in actualExample(); nothing when none.
  std::optional<std::vector<TextRange>> vocabRanges() const;
  // The tagged word forms, separated by " ".
  std::string actualWord() const;
  bool hasAudio() const;

  static KeyMap keyMap() {
    return {"LMExample",
            {
                field<&LMExample::annotation>("annotation"),
                field<&LMExample::translation>("translation"),
                field<&LMExample::audio_name>("audio_name"),
                field<&LMExample::audio_addresses>("audio_addresses"),
            }};
  }
};

}  // namespace lum
