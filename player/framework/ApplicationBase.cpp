/*
 * Routes incoming tasks, creates the components and carries out the load and upload handlers of
 * the face application. Tasks that runsAtOnce names are handled on arrival, and the rest go to the
 * queue, which holds still while a running task pumps events unless a playback runs. Each handler
 * keeps one order: refuse while playing, fail on empty input, send started when it is its own
 * task, get the face or its definition, check or open the file, load, then send done and set the
 * mode. onUploadScript runs a script processor, puts the current task back, and passes each output
 * file to the load handler that matches its extension.
 */
#include "player/framework/ApplicationBase.h"

#include "face/AnimProcessor.h"
#include "face/FAPFile.h"
#include "face/FDP.h"
#include "face/FDPLoader.h"
#include "face/FaceBase.h"
#include "face/FapStream.h"
#include "face/MorphController.h"
#include "face/PhoFileReader.h"
#include "platform/DataFile.h"
#include "platform/OutputFile.h"
#include "player/framework/ISound.h"
#include "player/framework/ITimer.h"
#include "player/script/IScriptProcessor.h"
#include "player/speech/Wave.h"

#include <exception>
#include <iostream>

namespace MirelApp {

namespace {

// Only these four names skip the queue in newTask; every other name, however close, waits.
bool runsAtOnce(const std::string& name) {
  return name == "LOAD_WAV" || name == "LOAD_FAP" || name == "UPLOAD_WAV" || name == "UPLOAD_FAP";
}

// The text after the last "." of a file name and the text before it; both
// empty without a ".".
void splitExtension(const std::string& file, std::string& base, std::string& extension) {
  // The last dot decides, so "a.b.fap" gives base "a.b" and extension "fap", and "x." gives
  // extension "".
  const std::string::size_type dot = file.rfind('.');
  if (dot == std::string::npos) {
    base.clear();
    extension.clear();
    return;
  }
  base = file.substr(0, dot);
  extension = file.substr(dot + 1);
}

}  // namespace

ApplicationBase::ApplicationBase() = default;

ApplicationBase::~ApplicationBase() = default;

void ApplicationBase::newTask(const Task& task) {
  if (runsAtOnce(task.name)) {
    processTask(task);
  } else {
    TaskHandlerBase::newTask(task);
  }
}

bool ApplicationBase::processQueue() {
  // While a task further up the stack is dispatching, only a running playback may take a queued
  // task; false leaves the queue as it was.
  if (isDispatching() && !playing) return false;
  return TaskHandlerBase::processQueue();
}

void ApplicationBase::onRenderFrame() {
  beginFrame();
  renderList.render();
  endFrame();
}

// The renderer must exist before the render list is given it. init's result is only that of
// initScriptProcessors, so a factory that gives null is not reported here.
bool ApplicationBase::init() {
  sound = createSound();
  timer = createTimer();
  face = createFace();
  renderer = createRenderer();
  renderList.setRenderer(renderer);
  fapStream = createFapStream();
  return initScriptProcessors();
}

void ApplicationBase::endRunningTask() {
  // stopped is set even when no processor runs; runningProcessor is non-null only while
  // onUploadScript's process() call is on the stack.
  stopped = true;
  if (runningProcessor) runningProcessor->stop();
}

void ApplicationBase::setMute(bool muted) {
  if (sound) sound->setMute(muted);
}

void ApplicationBase::notifyStatus(std::int32_t status) {
  // A client id of 0 marks a task with no client to tell, so nothing is sent.
  if (current.clientId != 0) sendNotification(TaskNotification(current, status));
}

bool ApplicationBase::fail() {
  // true because a failed task is consumed and not put back, which lets every handler end with
  // "return fail();".
  notifyStatus(TaskNotification::kFailed);
  return true;
}

Mirel::FaceBase* ApplicationBase::faceFor(const char* task) {
  if (!face) std::cerr << task << ": there is no face object" << std::endl;
  return face.get();
}

std::shared_ptr<Mirel::FDP> ApplicationBase::definitionFor(const char* task) {
  // Null both without a face and for a face whose getFDP gives none, as before any LOAD_FDP.
  std::shared_ptr<Mirel::FDP> fdp = face ? face->getFDP() : nullptr;
  if (!fdp) std::cerr << task << ": no face has been loaded, so there are no FAP units" << std::endl;
  return fdp;
}

bool ApplicationBase::refused(const char* task, const std::string& file, std::uint64_t maxBytes) {
  // The reason text is both the message and the result: empty means the file may be read.
  const std::string why = platform::DataFile::refusal(file, maxBytes);
  if (!why.empty()) std::cerr << task << ": " << why << std::endl;
  return !why.empty();
}

bool ApplicationBase::opened(const char* task, const platform::DataFileStream& in) {
  // A file that is not there fails without a word, as it always has.
  if (!in.isOpen() && !in.missing()) std::cerr << task << ": " << in.error() << std::endl;
  // A missing file returns false without any message.
  return in.isOpen();
}

void ApplicationBase::writeNewFaceErrors() {
  // Read without emptying, so the whole log comes back each time and only its new tail is written.
  const std::string text = face->getErrorLog(false);
  // The log only grows, unless getLog emptied it.
  if (text.size() < faceErrorsWritten) faceErrorsWritten = 0;
  std::cerr << text.substr(faceErrorsWritten);
  std::cerr.flush();
  faceErrorsWritten = text.size();
}

std::string ApplicationBase::getLog(bool clear) {
  if (face) {
    // When clear is set, the face's log is emptied too, so the count of its bytes already written
    // starts over.
    log << face->getErrorLog(clear);
    if (clear) faceErrorsWritten = 0;
  }
  const std::string text = log.str();
  if (clear) log.str(std::string());
  return text;
}

bool ApplicationBase::queryFapStream(int query) const {
  if (!fapStream) return false;
  if (query == 0) return fapStream->isEnd();
  if (query == 1) return fapStream->isLoaded();
  return false;
}

bool ApplicationBase::onLoadFDP(const std::string& file, const std::string& path) {
  if (playing) return false;
  if (file.empty()) return fail();
  // started goes out before the face is checked, so a missing face gives started and then failed.
  if (isOwnTask("LOAD_FDP")) notifyStatus(TaskNotification::kStarted);
  Mirel::FaceBase* const target = faceFor("LOAD_FDP");
  if (!target) return fail();
  // A file that is there but no face definition to read (a pipe, a device,
  // a folder, too large) fails the task, and the face stays as it was.
  if (refused("LOAD_FDP", path + file, FDPLoader::kMaxFileBytes)) return fail();
  // The load's outcome is not checked here; its errors reach the error stream through
  // writeNewFaceErrors.
  target->load(file, path);
  // Why a face shows wrong or not at all belongs in the program's log.
  writeNewFaceErrors();
  Grael::MorphController::getInstance()->computeBlendPriorities();
  // The render list gets the new face's drawables, so the next frame draws it.
  renderList.getDrawables() = target->face.getDrawables();
  // A keyframe length from an earlier PHO or ANIM load does not hold for the new face.
  durationMs = 0;
  if (isOwnTask("LOAD_FDP")) notifyStatus(TaskNotification::kDone);
  return true;
}

bool ApplicationBase::onLoadFAP(const std::string& file) {
  if (playing) return false;
  if (file.empty()) return fail();
  const bool own = isOwnTask("LOAD_FAP");
  if (own) notifyStatus(TaskNotification::kStarted);
  const std::shared_ptr<Mirel::FDP> fdp = definitionFor("LOAD_FAP");
  if (!fdp) return fail();
  platform::DataFileStream in(file, Mirel::kMaxFapFileBytes);
  if (!opened("LOAD_FAP", in)) return fail();
  // A parse failure is only printed on standard output; the task still ends as done and switches
  // to FAP mode.
  if (!fapStream->open(in, fdp->fapu)) std::cout << "Unable to load FAP file: " << file << "\n";
  if (own) notifyStatus(TaskNotification::kDone);
  mode = kModeFap;
  return true;
}

bool ApplicationBase::onLoadPHO(const std::string& file, const std::string& language) {
  if (playing) return false;
  if (file.empty()) return fail();
  const bool own = isOwnTask("LOAD_PHO");
  if (own) notifyStatus(TaskNotification::kStarted);
  Mirel::FaceBase* const target = faceFor("LOAD_PHO");
  if (!target) return fail();
  platform::DataFileStream in(file, PhoFileReader::kMaxFileBytes);
  if (!opened("LOAD_PHO", in)) return fail();
  // loadPho's result becomes the length of the keyframe animation that playback runs.
  durationMs = target->loadPho(in, language);
  if (own) notifyStatus(TaskNotification::kDone);
  mode = kModeKeyframes;
  return true;
}

bool ApplicationBase::onLoadAnim(const std::string& file) {
  if (playing) return false;
  if (file.empty()) return fail();
  const bool own = isOwnTask("LOAD_ANIM");
  if (own) notifyStatus(TaskNotification::kStarted);
  Mirel::FaceBase* const target = faceFor("LOAD_ANIM");
  if (!target) return fail();
  platform::DataFileStream in(file, Mirel::AnimProcessor::kMaxFileBytes);
  if (!opened("LOAD_ANIM", in)) return fail();
  durationMs = target->loadAnim(in);
  if (own) notifyStatus(TaskNotification::kDone);
  mode = kModeKeyframes;
  return true;
}

bool ApplicationBase::onLoadWAV(const std::string& file) {
  if (playing) return false;
  if (file.empty()) return fail();
  const bool own = isOwnTask("LOAD_WAV");
  if (own) notifyStatus(TaskNotification::kStarted);
  // Needs no face; a missing file is not refused here and goes on to loadWave, whose result is not
  // checked.
  if (refused("LOAD_WAV", file, CWave::kMaxFileBytes)) return fail();
  sound->loadWave(file);
  if (own) notifyStatus(TaskNotification::kDone);
  return true;
}

bool ApplicationBase::onUploadFAP(const std::string& content) {
  if (playing) return false;
  if (content.empty()) return fail();
  const bool own = isOwnTask("UPLOAD_FAP");
  if (own) notifyStatus(TaskNotification::kStarted);
  const std::shared_ptr<Mirel::FDP> fdp = definitionFor("UPLOAD_FAP");
  if (!fdp) return fail();
  // The content is parsed from memory with the same FAP units as a loaded file.
  std::istringstream in(content);
  if (!fapStream->open(in, fdp->fapu)) {
    std::cout << "Unable to load FAP file: " << content << "\n";
    notifyStatus(TaskNotification::kFailed);
  }
  if (own) notifyStatus(TaskNotification::kDone);
  mode = kModeFap;
  return true;
}

bool ApplicationBase::onUploadPHO(const std::string& content, const std::string& language, const std::string& file) {
  if (playing) return false;
  if (content.empty()) return fail();
  const bool own = isOwnTask("UPLOAD_PHO");
  if (own) notifyStatus(TaskNotification::kStarted);
  Mirel::FaceBase* const target = faceFor("UPLOAD_PHO");
  if (!target) return fail();
  {
    // The inner scope makes the file written and closed before loading; a write failure is only
    // reported, and the content still loads from memory.
    platform::OutputFileStream out(file);
    out << content;
    if (!out.close())
      std::cerr << "UPLOAD_PHO: cannot write the phoneme file " << file << " (" << out.reason() << ")" << std::endl;
  }
  std::istringstream in(content);
  durationMs = target->loadPho(in, language);
  if (own) notifyStatus(TaskNotification::kDone);
  mode = kModeKeyframes;
  return true;
}

bool ApplicationBase::onUploadAnim(const std::string& content) {
  if (playing) return false;
  if (content.empty()) return fail();
  const bool own = isOwnTask("UPLOAD_ANIM");
  if (own) notifyStatus(TaskNotification::kStarted);
  Mirel::FaceBase* const target = faceFor("UPLOAD_ANIM");
  if (!target) return fail();
  std::istringstream in(content);
  durationMs = target->loadAnim(in);
  mode = kModeKeyframes;
  if (own) notifyStatus(TaskNotification::kDone);
  return true;
}

bool ApplicationBase::onUploadScript(const std::string& script, const std::string& processorName) {
  if (playing) return false;
  if (script.empty()) return fail();
  const bool own = isOwnTask("UPLOAD_SCRIPT");
  if (own) notifyStatus(TaskNotification::kStarted);
  const std::shared_ptr<IScriptProcessor> processor = getScriptProcessor(processorName);
  if (!processor) {
    std::cerr << "Cannot find a matching script processor named " << processorName
              << " while trying to process UPLOAD_SCRIPT task!" << std::endl;
    // Consumes the task with no failed status sent.
    return true;
  }
  // A processor may pump events while it works: this object can be told to
  // close meanwhile, which takes its face away. The statuses that follow,
  // and the loaders run on its behalf, are for this upload whatever the
  // event handlers did meanwhile.
  const Task upload = current;
  bool processed = false;
  // Keeps the processor further up the stack, so an upload nested in an event handler puts it back
  // afterwards.
  const std::shared_ptr<IScriptProcessor> outer = runningProcessor;
  runningProcessor = processor;
  try {
    processed = processor->process(script, "TempFile");
  } catch (const std::exception& e) {
    // An exception takes the same path as a false result: its text is printed and the task fails.
    processor->errorString = std::string("The script processor failed: ") + e.what();
  }
  // Restored before the result is looked at, so endRunningTask never reaches a processor that has
  // returned.
  runningProcessor = outer;
  current = upload;
  if (!processed) {
    if (!processor->errorString.empty()) std::cerr << processor->errorString << std::endl;
    return fail();
  }
  // When the face went away during processing, no output is loaded and no done is sent.
  if (!face) return true;

  // For SMIL-Agent only ".anim" outputs are loaded, each with its wave.
  const bool smilAgent = processor->name == "SMIL-Agent";
  for (const std::string& output : processor->outputs) {
    std::string base;
    std::string extension;
    splitExtension(output, base, extension);
    // Outputs are names relative to the processor's path, e.g. "out.fap" under path "tmp" is
    // "tmp/out.fap".
    const std::string full = processor->path + "/" + output;
    if (smilAgent) {
      if (extension != "anim") continue;
      onLoadAnim(full);
      // The speech engine wrote the sound under the output's base name.
      if (face->animProcessor.getTotalMs() != 0) {
        onLoadWAV(base + ".wav");
      } else {
        sound->close();
      }
    } else if (extension == "fap") {
      // These loaders run while UPLOAD_SCRIPT is current, so they send no started or done; a
      // failing one sends failed for the upload, yet the loop goes on and done still follows.
      onLoadFAP(full);
    } else if (extension == "pho") {
      onLoadPHO(full, processor->lang);
    } else if (extension == "wav") {
      onLoadWAV(full);
    } else if (extension == "anim") {
      onLoadAnim(full);
    }
  }
  if (own) notifyStatus(TaskNotification::kDone);
  return true;
}

}  // namespace MirelApp
