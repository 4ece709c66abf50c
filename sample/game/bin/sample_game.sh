#!/bin/sh
echo "Sample game launcher"
