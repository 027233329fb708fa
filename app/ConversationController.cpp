/*
 * Drives the scripted conversation over the database connection. Each move runs as a step inside
 * one write transaction (runStep); window changes asked for during a step are queued by onScreen
 * and played only after the commit, so a failed step changes neither the database nor the screen.
 * begin chooses where to start: the name entry on a first run, the stored message on a resume, the
 * first group otherwise. advance follows message links from group to group, arrive picks the
 * message of the group reached, and present opens that group's answer panel. When the data lacks a
 * link, a group or a message, stopConversation halts the flow.
 */
#include "app/ConversationController.h"

#include "app/Database.h"
#include "app/Frame.h"
#include "app/GlucoseReading.h"
#include "platform/MessageBox.h"

#include <wx/defs.h>

#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>

namespace {

// Group kinds, the second column of GROUP_CONTROL.
enum Kind {
  // These values are matched against the group's kind column in arrive and present, so they must
  // stay as the data stores them.
  kStatement = 0,
  kContinue = 1,
  kGlucose = 2,
  kPedometer = 3,
  kChoice = 4,
  kEnd = 5,
  kName = 6,
  kNone = 7,
  kHighStepsFeedback = 8,
  kLowStepsFeedback = 9,
  kStatementToo = 10,
  kPhysicianNumber = 11,
};

// The id of the group a new conversation starts from.
constexpr int kFirstGroup = 1;
// More statements in a row than this means the data runs in a circle.
constexpr int kMaxStatementsInARow = 256;

// Played when a group of kind kEnd is presented.
const char* const kEndVideo = "Ivola End.avi";

}  // namespace

// Only the first match is replaced: replaceFirst("(PATIENT) and (PATIENT)", "(PATIENT)", "X")
// gives "X and (PATIENT)". An empty tag is found at position 0, so the value is inserted at the
// front.
std::string replaceFirst(std::string text, const std::string& tag, const std::string& value) {
  const std::string::size_type at = text.find(tag);
  if (at != std::string::npos) text.replace(at, tag.size(), value);
  return text;
}

// Shares Database::defaultFile, so the boxes name the same file that the constructor passes to
// open.
const char* const ConversationController::kDatabaseFile = Database::defaultFile;

namespace {

// The folder of the database (the working directory), as the boxes name it.
std::string databaseFolder() {
  // The error_code overload does not throw; when the folder cannot be read, the boxes name "."
  // instead.
  std::error_code error;
  const std::string folder = std::filesystem::current_path(error).string();
  return error ? "." : folder;
}

// "the conversation database "ParlexDatabase.s3db" in the folder "...""
std::string databasePlace() {
  return "the conversation database \"" + std::string(ConversationController::kDatabaseFile) + "\" in the folder \"" +
         databaseFolder() + "\"";
}

// The files set aside: "file "a"", or "files "a" (why) and "b" (why)".
std::string setAsideFiles(const std::vector<Database::SetAside>& files) {
  // With one file the result is `file "a"`; with three it is `files "a" (r1), "b" (r2) and "c"
  // (r3)`. A single file's reason is added by notBelonging instead.
  std::string text = files.size() == 1 ? "file" : "files";
  for (std::size_t i = 0; i < files.size(); ++i) {
    text += i == 0 ? " " : (i + 1 == files.size() ? " and " : ", ");
    text += "\"" + files[i].name + "\"";
    if (files.size() > 1) text += " (" + files[i].reason + ")";
  }
  return text;
}

// After the files: that they do not belong, with why when there is one.
std::string notBelonging(const std::vector<Database::SetAside>& files) {
  return files.size() == 1 ? " does not belong to it (" + files[0].reason + ")" : " do not belong to it";
}

// The box of a conversation database that the program cannot go on with: the
// file, the folder it lies in (the working directory), what could not be done
// with it and why, and what was set aside from beside it and where it is kept.
std::string databaseBox(const std::string& failed, const std::string& reason, const Database* database = nullptr) {
  std::string box = databasePlace() + " " + failed + " (" + reason + ").";
  // databasePlace starts with a lowercase "the", which is capitalised here to begin the sentence.
  box[0] = 'T';
  // Only the open failure passes a database. The boxes built in start have no set-aside note.
  if (database && !database->setAside().empty()) {
    const auto& files = database->setAside();
    box += " The " + setAsideFiles(files) + " that lay beside it" + notBelonging(files) + "; " +
           (files.size() == 1 ? "it is" : "they are") +
           " kept, with a copy of the database as it was, in the folder \"" + database->keptFolder() + "\".";
  }
  return box + " Parlex will close now.";
}

// The box of files beside the database that did not belong to it and were set
// aside; the conversation goes on with the database.
std::string setAsideBox(const Database& database) {
  const auto& files = database.setAside();
  const bool one = files.size() == 1;
  return "The " + setAsideFiles(files) + " beside " + databasePlace() + notBelonging(files) + ". " +
         (one ? "It has" : "They have") + " been moved, with a copy of the database as it was, into the folder \"" +
         database.keptFolder() + "\"; nothing of " + (one ? "it" : "them") + " has gone into the database.";
}

}  // namespace

ConversationController::ConversationController(Frame* frame) : frame(frame) {
  // Seeds rand for pick, so the choice of message differs from run to run. Two controllers made in
  // the same second draw the same sequence.
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  patientTag = "(PATIENT)";
  physicianNumberTag = "(PHYSICIANNUMBER)";
  // On failure, connection stays null, and step, start, advance and presentCurrent all return at
  // once.
  database = std::make_unique<Database>();
  // The box's words go to the log as well (every box is logged), after the
  // database layer's lines.
  if (database->open(kDatabaseFile)) {
    connection = database->connection;
    if (!database->setAside().empty())
      platform::messageBox(setAsideBox(*database), "Parlex", wxOK | wxICON_WARNING | wxCENTRE);
  } else {
    const std::string box = databaseBox("cannot be opened", database->openError(), database.get());
    platform::messageBox(box, "Parlex", wxOK | wxICON_ERROR | wxCENTRE);
    database.reset();
    frame->Close(true);
  }
  // Registered in both branches, even after Close; the destructor clears it only while it still
  // points here.
  frame->controller = this;
}

std::optional<DatabaseFailure> ConversationController::runStep(const std::function<void()>& work) {
  // What a step changes in memory, put back when it fails.
  const std::unique_ptr<Message> message = currentMessage ? std::make_unique<Message>(*currentMessage) : nullptr;
  const std::string name = patientName;
  const std::string number = physicianNumber;
  const bool changingName = frame->changingName;
  const bool changingNumber = frame->changingPhysicianNumber;

  std::vector<std::function<void()>> changes;
  std::optional<DatabaseFailure> failure;
  {
    // inStep is declared after transaction, so it is destroyed first. If work throws, inStep_ and
    // the queue are still reset before the transaction goes.
    Transaction transaction(connection, Transaction::Kind::Write);
    struct InStep {
      ConversationController& controller;
      explicit InStep(ConversationController& c) : controller(c) { controller.inStep_ = true; }
      ~InStep() {
        controller.inStep_ = false;
        controller.pendingChanges_.clear();
      }
    } inStep(*this);
    // When the transaction could not begin, work is skipped and commit reports the failure.
    if (!transaction.failed()) work();
    // Taken before the closing brace, because InStep's destructor clears pendingChanges_.
    changes.swap(pendingChanges_);
    if (!transaction.commit()) failure = transaction.failure();
  }
  // The memory snapshot is restored and the swapped-out changes are dropped, so the window keeps
  // the patient's entries.
  if (failure) {
    currentMessage = message ? std::make_unique<Message>(*message) : nullptr;
    patientName = name;
    physicianNumber = number;
    frame->changingName = changingName;
    frame->changingPhysicianNumber = changingNumber;
    return failure;
  }
  // By now inStep_ is false, so a change that itself calls onScreen runs at once instead of being
  // queued again.
  for (const auto& change : changes) change();
  return std::nullopt;
}

bool ConversationController::step(const std::string& subject, const std::function<void()>& work) {
  if (!connection) return false;
  // A nested step joins the running transaction; the outer runStep alone commits or rolls back.
  if (inStep_) {
    work();
    return !stepFailed();
  }
  const std::optional<DatabaseFailure> failure = runStep(work);
  if (!failure) return true;
  const std::string reason = plainReason(*failure);
  platform::messageBox(subject + " could not be saved in " + databasePlace() + ": " + reason + ". Please try again.",
                       "Parlex", wxOK | wxICON_ERROR | wxCENTRE);
  return false;
}

void ConversationController::onScreen(std::function<void()> change) {
  if (inStep_)
    pendingChanges_.push_back(std::move(change));
  else
    change();
}

bool ConversationController::stepFailed() const {
  // Outside a step there is no transaction to check, so the answer is false.
  const Transaction* transaction = inStep_ ? Transaction::on(connection) : nullptr;
  return transaction && transaction->failed();
}

void ConversationController::reportMissing(const std::string& what) const {
  // A read in a failed step returns nothing, which would otherwise look like missing data; that
  // noise is suppressed.
  if (!stepFailed()) std::cerr << what << std::endl;
}

ConversationController::~ConversationController() {
  if (frame && frame->controller == this) frame->controller = nullptr;
  if (database) database->close();
}

std::string ConversationController::substitutePlaceholders(const std::string& text) const {
  return replaceFirst(replaceFirst(text, patientTag, patientName), physicianNumberTag, physicianNumber);
}

bool ConversationController::pick(const QueryResult& messages) {
  const std::vector<Message> rows = messages.getRows();
  if (rows.empty()) return false;
  // For example, with 3 rows and rand() giving 7, row 7 % 3 = 1 becomes current, as a copy
  // independent of the result.
  currentMessage = std::make_unique<Message>(rows[static_cast<std::size_t>(std::rand()) % rows.size()]);
  return true;
}

bool ConversationController::pickFromEntry(int entry) {
  // Looks the group up by its entry number, not by its id.
  const auto group = GroupControlTable::getByEntry(connection, entry);
  if (!group) {
    stopConversation("no group has the entry number " + std::to_string(entry));
    return false;
  }
  if (!pick(*MessageTable::getByGroupId(connection, group->id))) {
    stopConversation("group " + std::to_string(group->id) + " holds no message");
    return false;
  }
  return true;
}

std::optional<ConversationController::LinkedGroup> ConversationController::followLink(int messageId) {
  const auto link = MessageLinkTable::getByParent(connection, messageId);
  if (!link) {
    stopConversation("message " + std::to_string(messageId) + " leads nowhere");
    return std::nullopt;
  }
  LinkedGroup next;
  next.group = GroupControlTable::getById(connection, link->child);
  if (!next.group) {
    stopConversation("group " + std::to_string(link->child) + " does not exist");
    return std::nullopt;
  }
  next.messages = MessageTable::getByGroupId(connection, next.group->id);
  return next;
}

std::string ConversationController::shownText(const Message& message, const std::string* knownTimes) const {
  std::string text = substitutePlaceholders(message.getText());
  // A message that quotes the recent low readings (the advice after a low
  // reading, shown again on resume) quotes them as the reading's answer did.
  if (text.find(kTimesTag) != std::string::npos) {
    // Passing knownTimes avoids a second read. When no times are found, the tag stays in the text.
    const std::string times = knownTimes ? *knownTimes : recentLowReadingTimes(connection);
    if (!times.empty()) text = replaceFirst(text, kTimesTag, times);
  }
  return text;
}

void ConversationController::show() {
  // Text and script are computed now, by value, because the queued change runs after the commit,
  // when a later pick in the same step may have replaced currentMessage.
  const std::string text = shownText(*currentMessage);
  const std::string script = substitutePlaceholders(currentMessage->getScript());
  onScreen([this, text, script] {
    frame->showMessage(text);
    frame->speakScript(script);
  });
}

void ConversationController::showQuestionOf(int choiceGroupId) {
  // The parent of a link into the choice group is the question. Without a link or message, nothing
  // is shown.
  const auto link = MessageLinkTable::getByChild(connection, choiceGroupId);
  const auto question = link ? MessageTable::getById(connection, link->parent) : nullptr;
  if (!question) return;
  const std::string text = shownText(*question);
  onScreen([this, text] { frame->showMessage(text); });
}

void ConversationController::stopConversation(const std::string& why) {
  reportMissing("The conversation stops: " + why);
  // Queued, so the panel is emptied only when the step is stored.
  onScreen([this] { frame->clearInputPanel(); });
}

void ConversationController::recordState(int inProgress, int messageId) {
  // A failed write fails the step it belongs to.
  CurrentStateTable::set(connection, inProgress, 0, messageId);
}

void ConversationController::endConversation() {
  onScreen([this] {
    frame->conversationEnded = true;
    frame->menusEnabled = false;
    frame->playVideo(kEndVideo);
  });
}

void ConversationController::start() {
  if (!connection) return;
  std::optional<DatabaseFailure> failure;
  // An exception from begin is only logged. InStep has already reset the step state, and the frame
  // closes without a box.
  try {
    failure = runStep([this] { begin(); });
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl << "DOESN'T WORK" << std::endl;
    frame->Close(true);
    return;
  }
  if (!failure) return;
  // The failure's writing flag chooses between the two wordings.
  const std::string box =
      databaseBox(failure->writing ? "cannot be written" : "cannot be read", plainReason(*failure));
  std::cerr << "DOESN'T WORK" << std::endl;
  platform::messageBox(box, "Parlex", wxOK | wxICON_ERROR | wxCENTRE);
  frame->Close(true);
}

void ConversationController::begin() {
  const auto name = ConfigurationTable::get(connection, "PATIENT_NAME");
  patientName = name ? name->getValue() : std::string();
  const auto number = ConfigurationTable::get(connection, "PHYSICIAN_NUMBER");
  physicianNumber = number ? number->getValue() : std::string();

  currentState = CurrentStateTable::get(connection);
  if (!currentState) {
    stopConversation("the database holds no current state");
    return;
  }

  // runStartupScript 1 marks a first run: only the name question is shown, with no state recorded.
  if (currentState->runStartupScript == 1) {
    // First run: ask for the name. No state is recorded yet.
    if (!pickFromEntry(kNameEntry)) return;
    show();
    onScreen([this] { frame->showNameInput(); });
  } else if (currentState->inProgress != 0) {
    currentMessage = MessageTable::getById(connection, currentState->currentMessageId);
    if (!currentMessage) {
      stopConversation("message " + std::to_string(currentState->currentMessageId) + " to resume from does not exist");
      return;
    }
    presentCurrent();
  } else {
    // A fresh conversation starts from a random message of group 1, then advances within the same
    // step.
    const auto messages = MessageTable::getByGroupId(connection, kFirstGroup);
    if (!pick(*messages)) {
      stopConversation("the first group holds no message");
      return;
    }
    show();
    advance();
  }
}

void ConversationController::advance() {
  if (!connection || !currentMessage) return;
  // Each pass follows one link. Statement groups return Advance and loop again; for example,
  // statements reaches 257 only after 257 links, and that pass stops.
  step("Your answer", [this] {
    // Statement groups lead straight on to the next group; they are followed in
    // this loop rather than by calling back in.
    for (int statements = 0;; ++statements) {
      onScreen([this] { frame->clearInputPanel(); });
      if (statements > kMaxStatementsInARow) {
        stopConversation("statement groups run in a circle (at message " + std::to_string(currentMessage->id) +
                         ")");
        return;
      }
      const auto next = followLink(currentMessage->id);
      if (!next) return;
      // Records the message whose link is being followed, before arrive replaces it; a resumed
      // conversation presents that message again.
      recordState(1, currentMessage->id);
      if (arrive(next->group->kind, next->group->id, *next->messages) == Next::Stop) return;
    }
  });
}

ConversationController::Next ConversationController::arrive(int kind, int groupId, const QueryResult& messages) {
  switch (kind) {
    case kGlucose: {
      // The level question (the group's second message) becomes current.
      const std::vector<Message> rows = messages.getRows();
      // With fewer than 2 rows, present reports the shortage.
      if (rows.size() < 2) break;  // present() reports it
      currentMessage = std::make_unique<Message>(rows[1]);
      break;
    }
    // The current message stays the question, which is in another group, so present shows only the
    // answers.
    case kChoice:
      break;
    case kStatement:
    case kStatementToo:
    case kContinue:
    case kPedometer:
    case kEnd:
    case kName:
    case kPhysicianNumber:
      if (!pick(messages)) {
        stopConversation("group " + std::to_string(groupId) + " holds no message");
        return Next::Stop;
      }
      break;
    // Kinds 7, 8 and 9 are never presented on arrival; present reaches 8 and 9 only through
    // presentCurrent.
    default:  // 7, 8, 9 and unknown kinds: nothing
      return Next::Stop;
  }
  return present(kind, groupId, &messages);
}

ConversationController::Next ConversationController::present(int kind, int groupId, const QueryResult* messages) {
  std::unique_ptr<QueryResult> fetched;
  // Fetches at most once: fetched owns the result and messages is pointed at it.
  const auto groupMessages = [&]() -> const QueryResult& {
    if (!messages) {
      fetched = MessageTable::getByGroupId(connection, groupId);
      messages = fetched.get();
    }
    return *messages;
  };
  switch (kind) {
    case kStatement:
    case kStatementToo:
    case kHighStepsFeedback:
    case kLowStepsFeedback:
      // Advance tells the caller to follow the next link without waiting for an answer.
      show();
      return Next::Advance;
    case kContinue:
      show();
      onScreen([this] { frame->showContinueButton(); });
      break;
    case kGlucose:
      if (groupMessages().getRows().size() < 2) {
        stopConversation("glucose group " + std::to_string(groupId) + " lacks its two questions");
        break;
      }
      // The init-capture copies the rows, so the lambda keeps them after fetched is destroyed.
      onScreen([this, questions = groupMessages()] { frame->showGlucoseInput(questions); });
      break;
    case kPedometer:
      show();
      onScreen([this] { frame->showPedometerInput(); });
      break;
    case kChoice:
      // Presenting one of the answers (a resumed conversation): the choice
      // comes back with the message that asked it. Arriving through a link,
      // that message is still shown.
      if (currentMessage->groupId == groupId) showQuestionOf(groupId);
      onScreen([this, answers = groupMessages()] { frame->showChoices(answers); });
      break;
    case kEnd:
      // inProgress 0 makes the next start begin again from the first group.
      recordState(0, currentMessage->id);
      show();
      endConversation();
      break;
    case kName:
      show();
      onScreen([this] { frame->showNameInput(); });
      break;
    case kPhysicianNumber:
      show();
      onScreen([this] { frame->showPhysicianNumberInput(); });
      break;
    default:
      break;
  }
  return Next::Stop;
}

void ConversationController::presentCurrent() {
  if (!connection || !currentMessage) return;
  step("Your answer", [this] {
    onScreen([this] { frame->clearInputPanel(); });
    const auto group = GroupControlTable::getById(connection, currentMessage->groupId);
    if (!group) {
      stopConversation("group " + std::to_string(currentMessage->groupId) + " does not exist");
      return;
    }
    recordState(1, currentMessage->id);
    // Advance continues as a nested step within this one.
    if (present(group->kind, group->id, nullptr) == Next::Advance) advance();
  });
}
