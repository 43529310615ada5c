#include "audiosessionworkerisolated.h"

#include <QDebug>

AudioSessionWorkerIsolated::AudioSessionWorkerIsolated() = default;

AudioSessionWorkerIsolated::~AudioSessionWorkerIsolated() = default;

void AudioSessionWorkerIsolated::refreshSessionsList()
{
    qDebug() << "[AudioSessionProcess] refreshSessionsList";
}

void AudioSessionWorkerIsolated::forceRefreshSessionsList()
{
    qDebug() << "[AudioSessionProcess] forceRefreshSessionsList";
}

void AudioSessionWorkerIsolated::initialize()
{
    qDebug() << "[AudioSessionProcess] initialize";
}

bool AudioSessionWorkerIsolated::setProcessEndpoint(ulong processId, QString deviceName, bool isShow)
{
    qDebug() << "[AudioSessionProcess] setProcessEndpoint" << processId << deviceName << isShow;
    return false;
}

bool AudioSessionWorkerIsolated::setProcessToDefaultEndpoint(ulong processId, bool isOutput, bool isShow)
{
    qDebug() << "[AudioSessionProcess] setProcessToDefaultEndpoint" << processId << isOutput << isShow;
    return false;
}

void AudioSessionWorkerIsolated::cleanup()
{
    qDebug() << "[AudioSessionProcess] cleanup";
}

void AudioSessionWorkerIsolated::onShutdown()
{
    qDebug() << "[AudioSessionProcess] AudioSessionWorker::onShutdown() called";
}
