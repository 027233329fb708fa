/*
 * Holds the task table and builds tasks and the notifications sent back about them. A name outside
 * the table is not stored by the constructor or by setNameIfKnown.
 */
#include "player/framework/Task.h"

#include <iostream>
#include <stdexcept>

const std::map<std::string, int> Task::parameterCounts = {
    {"RESUME_PLAYBACK", 0}, {"STOP_PLAYBACK", 0}, {"REWIND_PLAYBACK", 0}, {"RENDER_FRAME", 0},
    {"ADVANCE_FRAME", 0},   {"KILL_APP", 0},      {"LOAD_FAP", 1},        {"LOAD_PHO", 2},
    {"LOAD_WAV", 1},        {"LOAD_ANIM", 1},     {"LOAD_FDP", 2},        {"UPLOAD_FAP", 1},
    {"UPLOAD_WAV", 2},      {"UPLOAD_PHO", 3},    {"UPLOAD_ANIM", 1},     {"UPLOAD_SCRIPT", 2},
};

// The name goes through setNameIfKnown, so Task("FOO") keeps the empty default name.
Task::Task(const std::string& taskName, std::uint16_t client, std::int32_t taskId) : clientId(client), id(taskId) {
  setNameIfKnown(taskName);
}

void Task::setNameIfKnown(const std::string& taskName) {
  if (parameterCounts.count(taskName) != 0) name = taskName;
}

// at() throws std::out_of_range past the end, and the catch turns that into a message and an empty
// string: a LOAD_PHO task with one parameter gives "" for index 1.
std::string Task::getParameter(unsigned index) const {
  try {
    return parameters.at(index);
  } catch (const std::out_of_range& e) {
    std::cerr << e.what() << " for Task::getParameter call with id: " << index << std::endl;
    return std::string();
  }
}

TaskNotification::TaskNotification(const Task& task, std::int32_t taskStatus)
    : clientId(task.clientId), taskId(task.id), name(task.name), status(taskStatus) {}

// status keeps its default 0, which is none of the three constants.
TaskNotification::TaskNotification(const std::string& taskName, std::uint16_t client, std::int32_t id)
    : clientId(client), taskId(id), name(taskName) {}
