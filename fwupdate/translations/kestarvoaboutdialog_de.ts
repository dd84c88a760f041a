<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>KesTarvoAboutDialog</name>
    <message>
        <source>About This Tarvo Application</source>
        <translation>Über diese Tarvo-Anwendung</translation>
    </message>
    <message>
        <source>This Tarvo Application</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sub-Product Name (g)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wrapped to Two Lines (g)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;a href=&quot;additional_info&quot;&gt;Additional Information...&lt;/a&gt;</source>
        <translation>&lt;a href=&quot;additional_info&quot;&gt;Weitere Informationen...&lt;/a&gt;</translation>
    </message>
    <message>
        <source>Version: &lt;b&gt;TBD&lt;/b&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Driver Version: &lt;b&gt;TBD&lt;/b&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current state...</source>
        <translation>Aktueller Zustand...</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Copyright © %1 Tarvo. All rights reserved.</source>
        <translation>Copyright © %1 Tarvo. Alle Rechte vorbehalten.</translation>
    </message>
    <message>
        <source>Tarvo and Folivane are trademarks of Tarvo, which may be registered in some countries.</source>
        <translation>Tarvo und Folivane sind Marken von Tarvo, die in einigen Ländern eingetragen sein können.</translation>
    </message>
    <message>
        <source>This product</source>
        <translation>Dieses Produkt</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>Über %1</translation>
    </message>
</context>
<context>
    <name>KesTarvoMoreInfoDialogClass</name>
    <message>
        <source>Additional Information</source>
        <translation>Weitere Informationen</translation>
    </message>
</context>
</TS>
