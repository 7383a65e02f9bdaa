// Video files through FFmpeg's libraries (libavformat, libavcodec, libswscale).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/Media.h"

namespace media {

std::unique_ptr<Source> openVideoSource(const std::string& path, std::string& error);
// A video file already in memory, read with the named FFmpeg demuxer ("matroska",
// "mov", ...) instead of probing; `name` stands for it in messages. The data
// must outlive the source.
std::unique_ptr<Source> openVideoMemory(const std::uint8_t* data, std::size_t size, const std::string& demuxer,
                                        const std::string& name, std::string& error);
// A live input through an FFmpeg input format: a camera ("v4l2", "/dev/video0")
// or a filter source ("lavfi", "testsrc=size=320x180:rate=30"). Devices are
// known to FFmpeg only after the caller's avdevice_register_all().
std::unique_ptr<Source> openDeviceSource(const std::string& device, const std::string& url, std::string& error);
std::unique_ptr<Sink> openVideoSink(const std::string& path, int width, int height, const SinkOptions& options,
                                    std::string& error, OpenFailure* failure = nullptr);
// Empty when FFmpeg knows a container for this file name.
std::string checkVideoName(const std::string& path);

}  // namespace media
