#pragma once
// Drives the scripted conversation: starts or resumes it from the stored state,
// follows the links from message group to message group, shows the messages
// with their placeholders filled in and opens the answer panel of each group.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
class Database;
struct DatabaseFailure;
class Frame;
class Message;
class QueryResult;
struct CurrentState;
struct GroupControl;

// Entry numbers by which groups are found directly.
constexpr int kNameEntry = 6;
constexpr int kHighStepsEntry = 8;
constexpr int kLowStepsEntry = 9;
constexpr int kPhysicianNumberEntry = 11;

// The text with the first occurrence of `tag` replaced by `value`.
std::string replaceFirst(std::string text, const std::string& tag, const std::string& value);

class ConversationController {
 public:
  // The database file, in the working directory.
  static const char* const kDatabaseFile;  // "ParlexDatabase.s3db"

  // Seeds the random generator, opens the database and registers with the
  // frame. When the database cannot be opened the reason goes to the error
  // stream and an error box, the frame is closed and `connection` stays null.
  explicit ConversationController(Frame* frame);
  ~ConversationController();
  ConversationController(const ConversationController&) = delete;
  ConversationController& operator=(const ConversationController&) = delete;

  // Begins or resumes the conversation (once, when the intro video is over).
  // When the database cannot be read or written, a box says why and the frame
  // is closed.
  void start();
  // Follows the current message's link to the next group and presents it.
  void advance();
  // Presents the current message by the kind of its own group.
  void presentCurrent();

  // Runs one step of the conversation, an answer and the move it causes, as
  // one transaction: everything it reads and writes succeeds, or nothing of it
  // is stored, the controller's memory (current message, name, number, the
  // frame's change flags) is put back, and a box tells the patient that
  // `subject` ("Your answer") could not be saved and why. The changes of the
  // window that the step makes (onScreen) are shown only once it is stored, so
  // a failed step leaves the screen as it was, the patient's entries
  // included. A step run within a step is part of it. Returns whether the
  // step was stored (within a step: whether it has not failed so far).
  bool step(const std::string& subject, const std::function<void()>& work);
  // A change of the window: made at once, or, during a step, once the step is stored.
  void onScreen(std::function<void()> change);
  // Whether the running step has failed: then nothing more is read or written in it.
  bool stepFailed() const;
  // Writes that the conversation data lack `what`, unless the running step has
  // failed (then nothing could be read, and the failure has been reported).
  void reportMissing(const std::string& what) const;

  // The text with the first "(PATIENT)" and then the first
  // "(PHYSICIANNUMBER)" replaced by the name and the number.
  std::string substitutePlaceholders(const std::string& text) const;

  void setPatientName(const std::string& name) { patientName = name; }
  void setPhysicianNumber(const std::string& number) { physicianNumber = number; }

  // Makes a copy of a randomly chosen message of `messages` current. An empty
  // list leaves the current message alone and returns false.
  bool pick(const QueryResult& messages);
  // Makes a random message of the group with the entry number current; false,
  // with the conversation stopped, when there is no such group or it is empty.
  bool pickFromEntry(int entry);

  // The group that a message's link leads to, with the group's messages; none,
  // with the conversation stopped, when the link or the group is missing.
  struct LinkedGroup {
    std::unique_ptr<GroupControl> group;
    std::unique_ptr<QueryResult> messages;
  };
  std::optional<LinkedGroup> followLink(int messageId);

  // Shows the current message: its substituted text in the message text and
  // its substituted script to the speech hook.
  void show();
  // The text of a message as the message text shows it: the placeholders
  // filled, and the times of the recent low readings where it quotes them
  // (`knownTimes` when the caller has just read them, else read here).
  std::string shownText(const Message& message, const std::string* knownTimes = nullptr) const;
  // Shows the message that asks the choice of the group (the first that leads to it).
  void showQuestionOf(int choiceGroupId);
  // Ends the conversation where the data leads nowhere, with `why` on the
  // error stream; the input panel stays empty.
  void stopConversation(const std::string& why);

  std::string patientTag;
  std::string physicianNumberTag;
  std::string patientName;
  std::string physicianNumber;
  std::unique_ptr<Database> database;
  std::unique_ptr<CurrentState> currentState;
  Frame* frame;
  std::unique_ptr<Message> currentMessage;
  // The open connection, null when the database could not be opened.
  sqlite3* connection = nullptr;

 private:
  // What follows the arrival at or the presentation of a group.
  enum class Next { Stop, Advance };
  // Arrival through a link: the current message is picked (or, in a glucose
  // group, set to the level question), then the group is presented.
  Next arrive(int kind, int groupId, const QueryResult& messages);
  // Presentation of the current message by its group's kind; `messages` are
  // the group's messages when the caller has them already.
  Next present(int kind, int groupId, const QueryResult* messages);
  // Begins or resumes the conversation from the stored state (start's step).
  void begin();
  void recordState(int inProgress, int messageId);
  void endConversation();
  // Runs `work` as a step (see step), outside any step; returns the failure when it was not stored.
  std::optional<DatabaseFailure> runStep(const std::function<void()>& work);

  bool inStep_ = false;
  std::vector<std::function<void()>> pendingChanges_;
};
