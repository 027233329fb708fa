#include "app/Frame.h"

void Frame::playVideo(const std::string&) {}
void Frame::onIntroVideoFinished() {}
void Frame::onEndVideoFinished() {}
void Frame::stopVideoSequence() {}
