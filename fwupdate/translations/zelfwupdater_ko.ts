<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>zelfwupdater</name>
    <message>
        <source>Unknown error occured.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version is %1. We recommend you use version %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Would you like to update the scanner to version %1 now?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version conflict. The scanner&apos;s firmware version (%1) is newer than the version (%2) provided with the scanner driver.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Do you want to change the scanner&apos;s firmware version anyway?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnecting or powering off the scanner during this process may cause the scanner to stop working.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scanner firmware updater</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scanner firmware version:		%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recomended firmware version:	%1	</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Firmware updater version: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version is being modified.
Disconnecting or powering off the scanner during this process may cause the scanner to stop working. Do not disconnect the USB cable nor power off the scanner at this time.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Update Firmware</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Do not check again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Firmware update: This option cannot be used with the current scanner.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
Time remaining: %1 second</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>

Please reboot your computer, turn your scanner off then back on again, and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The scanner&apos;s firmware version has been successfully changed. Power cycle the scanner to complete this process. Do not attempt to scan until after you have power cycled the scanner.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Firmware update available</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>zelfwupdaterClass</name>
    <message>
        <source>Scanner friendly name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do not ask me again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
