<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="en_US">
<context>
    <name>KXScannerQTModule</name>
    <message>
        <source>Error Occurred</source>
        <translation>Error Occurred</translation>
    </message>
    <message>
        <source>No connection with device</source>
        <translation>No connection with device</translation>
    </message>
    <message>
        <source>The scanner is in use by another application.</source>
        <translation>The scanner is in use by another application.</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Never</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it goes into sleep mode</source>
        <translation>Input the number of minutes you want the scanner to wait before it goes into sleep mode</translation>
    </message>
    <message>
        <source>Save any changes in the sleep mode field</source>
        <translation>Save any changes in the sleep mode field</translation>
    </message>
    <message>
        <source>Reset to the default sleep mode timeout</source>
        <translation>Reset to the default sleep mode timeout</translation>
    </message>
    <message>
        <source>This value cannot be adjusted</source>
        <translation>This value cannot be adjusted</translation>
    </message>
    <message>
        <source>This value cannot be set</source>
        <translation>This value cannot be set</translation>
    </message>
    <message>
        <source>This value cannot be reset</source>
        <translation>This value cannot be reset</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it turns itself off</source>
        <translation>Input the number of minutes you want the scanner to wait before it turns itself off</translation>
    </message>
    <message>
        <source>Save any changes in the power off field</source>
        <translation>Save any changes in the power off field</translation>
    </message>
    <message>
        <source>Reset to the default power off timeout</source>
        <translation>Reset to the default power off timeout</translation>
    </message>
    <message>
        <source>If the scanner's firmware version is out of date, click this button to update the scanner</source>
        <translation>If the scanner's firmware version is out of date, click this button to update the scanner</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the pad has been replaced</source>
        <translation>Reset the scan count back to 0 after the pad has been replaced</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been replaced</source>
        <translation>Reset the scan count back to 0 after the rollers have been replaced</translation>
    </message>
    <message>
        <source>Reset the scan count to zero</source>
        <translation>Reset the scan count to zero</translation>
    </message>
    <message>
        <source>You need administrative privileges to reset this counter</source>
        <translation>You need administrative privileges to reset this counter</translation>
    </message>
    <message>
        <source>You need administrative privileges to update scanner firmware</source>
        <translation>You need administrative privileges to update scanner firmware</translation>
    </message>
    <message>
        <source>This option cannot be changed</source>
        <translation>This option cannot be changed</translation>
    </message>
    <message>
        <source>Select the document type.&lt;br/&gt;"Delicate" will reduce the document feeder speed to protect fragile documents.</source>
        <translation>Select the document type.&lt;br/&gt;"Delicate" will reduce the document feeder speed to protect fragile documents.</translation>
    </message>
</context>
<context>
    <name>KXScannerQTModuleConfigPanel</name>
    <message>
        <source>Scanner Config Panel</source>
        <translation>Scanner Config Panel</translation>
    </message>
    <message>
        <source>Firmware version:</source>
        <translation>Firmware version:</translation>
    </message>
    <message>
        <source>X.X</source>
        <translation>X.X</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>Serial number:</translation>
    </message>
    <message>
        <source>XXXXXXXXXXXXXXXXXXXXXXX</source>
        <translation>XXXXXXXXXXXXXXXXXXXXXXX</translation>
    </message>
    <message>
        <source>LLD version:</source>
        <translation>LLD version:</translation>
    </message>
    <message>
        <source>X, XXXX, X, XX</source>
        <translation>X, XXXX, X, XX</translation>
    </message>
    <message>
        <source>Driver version:</source>
        <translation>Driver version:</translation>
    </message>
    <message>
        <source>X, X, X, XXXX</source>
        <translation>X, X, X, XXXX</translation>
    </message>
    <message>
        <source>First scan on:</source>
        <translation>First scan on:</translation>
    </message>
    <message>
        <source>XXXX XX XX</source>
        <translation>XXXX XX XX</translation>
    </message>
    <message>
        <source>Separation roller count:</source>
        <translation>Separation roller count:</translation>
    </message>
    <message>
        <source>XXXX</source>
        <translation>XXXX</translation>
    </message>
    <message>
        <source>Feed roller count:</source>
        <translation>Feed roller count:</translation>
    </message>
    <message>
        <source>X</source>
        <translation>X</translation>
    </message>
    <message>
        <source>Total number of pages scanned:</source>
        <translation>Total number of pages scanned:</translation>
    </message>
    <message>
        <source>From ADF (simplex):</source>
        <translation>From ADF (simplex):</translation>
    </message>
    <message>
        <source>From ADF (duplex):</source>
        <translation>From ADF (duplex):</translation>
    </message>
    <message>
        <source>Multifeed:</source>
        <translation>Multifeed:</translation>
    </message>
    <message>
        <source>Jam:</source>
        <translation>Jam:</translation>
    </message>
    <message>
        <source>Check for &amp;firmware update</source>
        <translation>Check for &amp;firmware update</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Power settings</source>
        <translation>Power settings</translation>
    </message>
    <message>
        <source>&amp;Sleep mode:</source>
        <translation>&amp;Sleep mode:</translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation> minute(s)</translation>
    </message>
    <message>
        <source>&amp;Power off:</source>
        <translation>&amp;Power off:</translation>
    </message>
</context>
<context>
    <name>KXScannerQTModuleDocPanel</name>
    <message>
        <source>Scanner Doc Panel</source>
        <translation>Scanner Doc Panel</translation>
    </message>
    <message>
        <source>&amp;Document handling:</source>
        <translation>&amp;Document handling:</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>Delicate</source>
        <translation>Delicate</translation>
    </message>
    <message>
        <source>&lt;!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN" "http://www.w3.org/TR/REC-html40/strict.dtd"&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name="qrichtext" content="1" /&gt;&lt;style type="text/css"&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=" font-family:'MS Shell Dlg 2'; font-size:8.25pt; font-weight:400; font-style:normal;"&gt;
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;&lt;a href="panel_doc_scnr_help"&gt;&lt;span style=" font-size:8pt; text-decoration: underline; color:#0000ff;"&gt;Help me choose values for these options&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN" "http://www.w3.org/TR/REC-html40/strict.dtd"&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name="qrichtext" content="1" /&gt;&lt;style type="text/css"&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=" font-family:'MS Shell Dlg 2'; font-size:8.25pt; font-weight:400; font-style:normal;"&gt;
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;&lt;a href="panel_doc_scnr_help"&gt;&lt;span style=" font-size:8pt; text-decoration: underline; color:#0000ff;"&gt;Help me choose values for these options&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>QtHost</name>
    <message>
        <source>Refresh</source>
        <translation>Refresh</translation>
    </message>
</context>
</TS>