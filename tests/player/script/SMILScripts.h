#pragma once
// SMIL-Agent documents for the tests and the benchmarks: a document around a
// body, and scripts of twenty speeches (a patient's glucose reading and walk,
// told one sentence per speech), or of as many as asked (the twenty sentences
// over again): one English, one Italian, and one of the two in turn. Each
// speech sK stands in a par of its own with an expression over the whole
// speech, so that the animation script holds one block per speech.

#include <string>
#include <vector>

namespace smiltest {

// A SMIL-Agent document of that body.
inline std::string script(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<smil-agent>\n" + body + "\n</smil-agent>\n";
}

// The twenty sentences of the long script in "en" or "it" (none for another language).
inline const std::vector<std::string>& longScriptSentences(const std::string& language) {
  static const std::vector<std::string> english{
      "Good morning, it is time for your first reading.", "Please wash your hands before the test.",
      "Put a new strip into the meter.", "Prick the side of your fingertip.", "Touch the drop with the strip.",
      "Wait for the meter to count down.", "Now type the number you see.", "Thank you, that is noted.",
      "When did you take this reading?", "Did you eat anything since then?", "Let us look at your steps today.",
      "How many steps does the counter show?", "That is a fine walk for one day.",
      "Try to walk a little after dinner.", "Drink a glass of water with it.", "Your doctor will see these numbers.",
      "We can send them as a workbook.", "Is there anything else you want to tell me?",
      "I will remind you again tomorrow.", "Have a good day and take care."};
  static const std::vector<std::string> italian{
      "Buongiorno, \u00e8 ora della prima misura.", "Lavati le mani prima della prova.",
      "Metti una striscia nuova nel misuratore.", "Pungi il lato del polpastrello.",
      "Tocca la goccia con la striscia.", "Aspetta che il misuratore finisca.", "Ora scrivi il numero che vedi.",
      "Grazie, l'ho annotato.", "Quando hai fatto questa misura?", "Hai mangiato qualcosa da allora?",
      "Guardiamo i tuoi passi di oggi.", "Quanti passi mostra il contapassi?", "\u00c8 una bella passeggiata.",
      "Prova a camminare dopo cena.", "Bevi un bicchiere d'acqua.", "Il tuo medico vedr\u00e0 questi numeri.",
      "Possiamo mandarli in una cartella.", "Vuoi dirmi qualcos'altro?", "Te lo ricorder\u00f2 domani.",
      "Buona giornata e stammi bene."};
  static const std::vector<std::string> none;
  return language == "en" ? english : language == "it" ? italian : none;
}

// The speech `id` of that text and an expression over the whole of it.
inline std::string expressedSpeech(const std::string& id, const std::string& text) {
  return "<speech id=\"" + id + "\">" + text + "</speech>" +
         "<speech-animation channel=\"ivola-face\" affect=\"SmileClosed\" content-id=\"" + id + "\"/>";
}

// The long script in that language, of `count` speeches (speech k is
// sentence k modulo twenty); its outputs are named after its last speech,
// s<count - 1> (s19 for twenty).
inline std::string longScript(const std::string& language, std::size_t count = 20) {
  const std::vector<std::string>& sentences = longScriptSentences(language);
  std::string body = "<seq system-language=\"" + language + "\">";
  for (std::size_t k = 0; k < count && !sentences.empty(); ++k)
    body += "<par>" + expressedSpeech("s" + std::to_string(k), sentences[k % sentences.size()]) + "</par>";
  return script(body + "</seq>");
}

// The language of speech k of the mixed script: English and Italian in turn.
inline std::string mixedLanguage(std::size_t k) { return k % 2 ? "it" : "en"; }

// The long script with its speeches in English and Italian in turn (speech k
// is sentence k of its language), each par naming its language; outputs
// named s<count - 1> (s19 for all twenty).
inline std::string mixedScript(std::size_t count = 20) {
  std::string body = "<seq>";
  for (std::size_t k = 0; k < count; ++k) {
    const std::string language = mixedLanguage(k);
    body += "<par system-language=\"" + language + "\">" +
            expressedSpeech("s" + std::to_string(k), longScriptSentences(language)[k % 20]) + "</par>";
  }
  return script(body + "</seq>");
}

}  // namespace smiltest
